// quillory-vrec: looks after the discs of the virtual recorder.
//
//   quillory-vrec show FOLDER                 sessions and tracks of a disc
//   quillory-vrec create FOLDER [MEDIUM]      a blank disc (cdr80, cdr74, cdrw80, cdrw74)
//   quillory-vrec export FOLDER OUT [NAME]    NAME.bin/NAME.cue and NAME-trackNN.iso
//   quillory-vrec models                      the drive models vrec.ini's model= names
#include <sys/statvfs.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/vrec/vrec_config.h"
#include "platform/vrec/vrec_disc.h"

namespace {

int Usage() {
    std::fprintf(stderr,
                 "usage: quillory-vrec show FOLDER\n"
                 "       quillory-vrec create FOLDER [cdr80|cdr74|cdrw80|cdrw74]\n"
                 "       quillory-vrec export FOLDER OUTFOLDER [NAME]\n"
                 "       quillory-vrec models\n");
    return 2;
}

// True when the file system holding folder has less room than a disc's
// state needs.
bool FileSystemFull(const std::string& folder) {
    struct statvfs fs;
    if (::statvfs(folder.c_str(), &fs) != 0) return false;
    return static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize < vrec::DiscStore::kReserveBytes;
}

constexpr char kFullNote[] = "the file system holding the folder is full";

// The blocks the state describes that the block file lacks, because it was
// cut short or removed (reads of them fail as on a damaged disc): how many,
// and of which tracks; empty when none are missing.
std::string MissingBlocks(const vrec::Disc& disc, std::int32_t storedEnd) {
    std::int64_t missing = 0;
    std::string tracks;
    for (const vrec::Track& t : disc.tracks) {
        const std::int32_t from = std::max(t.start, storedEnd);
        if (from >= t.dataEnd) continue;
        missing += t.dataEnd - from;
        tracks += std::string(tracks.empty() ? "" : "; ") + "track " + std::to_string(t.number) + ": " +
                  (from == t.start ? "all " + std::to_string(t.dataEnd - t.start) + " blocks"
                                   : std::to_string(t.dataEnd - from) + " of " + std::to_string(t.dataEnd - t.start) +
                                         " blocks, from " + std::to_string(from) + " on");
    }
    if (missing == 0) return {};
    const std::string end = storedEnd <= -150 ? "holds no block" : "ends before block " + std::to_string(storedEnd);
    return "disc.blocks " + end + ": " + std::to_string(missing) + " blocks the state describes are missing (" + tracks +
           "); reading them gives an unrecovered read error";
}

}  // namespace

// One line per drive model: its name, INQUIRY identity, bus and command set.
int ListModels() {
    // identity, bus and command set, then what the model claims: its
    // speeds, buffer (and its answer to a write a full buffer cannot
    // take), media, underrun protection and raw writing
    for (const vrec::Profile& p : vrec::Profiles())
        std::printf("%-16s %-8s %-18s %-5s %-17s %2dx/%2dx %5d KB %-11s %s%s%s\n", p.model, p.vendor, p.product,
                    p.personality == vrec::Personality::Atapi ? "atapi" : "scsi", *p.frontEnd ? p.frontEnd : "mmc",
                    p.caps.writeSpeed, p.caps.readSpeed, p.caps.bufferKb, vrec::FullBufferName(p.caps.fullBuffer),
                    p.caps.writesCdRw ? "CD-R/RW" : "CD-R", p.caps.underrunFree ? ", underrun-free" : "",
                    (p.quirks & vrec::kQuirkRawWrite) ? ", raw" : "");
    return 0;
}

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "models") return ListModels();
    if (argc < 3) return Usage();
    const std::string command = argv[1];
    const std::string folder = argv[2];
    std::string error;
    if (command == "show" && argc == 3) {
        vrec::DiscStore store(folder);
        vrec::Disc disc;
        if (!store.Load(disc, error)) {
            if (FileSystemFull(folder) && !store.Exists())
                std::fprintf(stderr, "quillory-vrec: no disc in %s: %s, no disc could be made there\n",
                             folder.c_str(), kFullNote);
            else
                std::fprintf(stderr, "quillory-vrec: %s\n", error.c_str());
            return 1;
        }
        std::fputs(vrec::DescribeDisc(disc).c_str(), stdout);
        if (!store.Recovered().empty()) std::printf("note: %s\n", store.Recovered().c_str());
        const std::string missing = MissingBlocks(disc, store.StoredEnd());
        if (!missing.empty()) std::printf("note: %s\n", missing.c_str());
        // A disc that can take no more: the recorder refuses every write.
        if (FileSystemFull(folder)) std::printf("note: %s; nothing more can be written to this disc\n", kFullNote);
        return 0;
    }
    if (command == "create" && (argc == 3 || argc == 4)) {
        vrec::MediumSpec medium;
        if (argc == 4 && !vrec::ParseMedium(argv[3], medium)) {
            std::fprintf(stderr, "quillory-vrec: unknown medium %s\n", argv[3]);
            return 2;
        }
        vrec::DiscStore store(folder);
        vrec::Disc disc;
        if (!store.Lock(error) || !store.CreateBlank(medium, disc, error)) {
            std::fprintf(stderr, "quillory-vrec: %s\n", error.c_str());
            return 1;
        }
        std::fputs(vrec::DescribeDisc(disc).c_str(), stdout);
        return 0;
    }
    if (command == "export" && (argc == 4 || argc == 5)) {
        vrec::ExportResult result;
        const std::string name = argc == 5 ? argv[4] : "disc";
        if (name.empty() || name.find('/') != std::string::npos) {
            std::fprintf(stderr, "quillory-vrec: NAME must be a plain file name\n");
            return 2;
        }
        if (!vrec::ExportDisc(folder, argv[3], name, result, error)) {
            std::fprintf(stderr, "quillory-vrec: %s\n", error.c_str());
            return 1;
        }
        std::printf("%s\n%s\n", result.cuePath.c_str(), result.binPath.c_str());
        for (const std::string& iso : result.isoPaths) std::printf("%s\n", iso.c_str());
        return 0;
    }
    return Usage();
}
