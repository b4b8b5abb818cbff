// Images whose bytes must not change when the program gets faster: a tree
// full of names that collide (case, 8.3 cuts, directories and files of one
// name, characters folded or dropped, names that lose everything) laid out
// and written in every name mode, before and after a row of edits (a rename,
// an entry added and one taken out, a folder moved, an AUTORUN.INF program,
// another name mode), each image after a sector count of the same tree.
//
//   bench_name_images DIR OUTDIR
//
// makes the tree under DIR (fixed contents and dates) and writes
// OUTDIR/mM-STEP.iso for every mode M and step; it prints each image's
// name, its sectors and whether the count before it said as much. Compare
// the images of two builds with sha256sum (compare.sh).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "lib/kt_clock.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"

namespace {

void Put(const std::string& path, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::string data(size, '\0');
  for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + (i * 7 + size) % 26);
  if (size && ::write(fd, data.data(), size) != static_cast<ssize_t>(size)) std::exit(1);
  ::close(fd);
  const struct timespec times[2] = {{1000000000, 0}, {1000000000 + static_cast<time_t>(size) * 61, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void Dir(const std::string& path) {
  ::mkdir(path.c_str(), 0755);
}

void Stamp(const std::string& path, time_t t) {
  const struct timespec times[2] = {{t, 0}, {t, 0}};
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

void MakeTree(const std::string& root) {
  Dir(root);
  const std::string names[] = {
      "REPORT.TXT", "report.txt", "Report.Txt.bak", "Ärger-Datei.txt", "ärger datei.txt", "   ",
      "verzeichnisname.text", "a.b.c.d", ".hidden", "Datei mit langem Namen.document",
      "Datei mit langem Namen.doc", "x", "X", "AUTORUN.INF.txt", "ünïcödé ☃ name.txt", "DATA.OLD",
      "data", "#$%.txt", "readme", "README.", "noext"};
  size_t size = 1;
  for (const std::string& n : names) Put(root + "/" + n, size = size * 3 % 9000 + 1);
  for (int i = 0; i < 13; ++i) Put(root + "/LONGNAME" + std::string(static_cast<size_t>(i % 3), 'x') + ".DAT", 100 + i);
  for (int i = 0; i < 13; ++i) Put(root + "/longname" + std::to_string(i) + ".dat", 200 + i);
  Dir(root + "/DATA");
  Dir(root + "/data.old");
  Dir(root + "/Sub Folder");
  Dir(root + "/Sub Folder/Tiefer");
  Dir(root + "/.config");
  for (int i = 0; i < 3000; ++i) Put(root + "/DATA/eintrag_" + std::to_string(i) + ".bin", static_cast<size_t>(i % 5));
  for (int i = 0; i < 40; ++i) Put(root + "/data.old/Gleicher Anfang " + std::to_string(i) + ".txt", 2048);
  for (const std::string& n : names) Put(root + "/Sub Folder/Tiefer/" + n, 4096 + n.size());
  Put(root + "/Sub Folder/README.TXT", 10);
  Put(root + "/.config/settings.ini", 5);
  for (const char* d : {"/DATA", "/data.old", "/Sub Folder", "/Sub Folder/Tiefer", "/.config", ""})
    Stamp(root + d, 1200000000);
}

FileNode* Child(FileNode* dir, const std::string& sourceName) {
  for (Node* n : dir->GetChildren())
    if (FileNode* f = AsFile(n)) {
      const std::string& p = f->Names().GetSourcePath();
      if (p.size() >= sourceName.size() && p.compare(p.size() - sourceName.size(), sourceName.size(), sourceName) == 0)
        return f;
    }
  return nullptr;
}

int failures = 0;

// "Now" held still: entries made in the tree and the writer's own dates get
// the same time in every run.
class HeldCalendar : public KT_RealClock {
 public:
  int64_t WallSeconds() override { return 1600000000; }
};

void Image(ISO_Track& track, const std::string& out) {
  track.creationDate = KT_Time(2020, 5, 17, 10, 20, 30);
  track.modificationDate = track.creationDate;
  track.effectiveDate = track.creationDate;
  track.expirationDate = KT_Time(2030, 12, 31, 23, 59, 59);
  const int64_t counted = track.GetSectorCount();
  const int64_t again = track.GetSectorCount();
  const char* error = isoimage::CreateImageFile(track, out, 0, nullptr);
  if (error) {
    std::printf("%s: %s\n", out.c_str(), error);
    ++failures;
    return;
  }
  struct stat st {};
  ::stat(out.c_str(), &st);
  const int64_t sectors = st.st_size / 2048;
  const bool ok = counted == sectors && again == sectors;
  if (!ok) ++failures;
  std::printf("%s %lld %s\n", out.c_str(), static_cast<long long>(sectors), ok ? "count ok" : "COUNT DIFFERS");
}

void Rename(ISO_Track& track, FileNode* f, const std::string& name) {
  if (!f) return;
  if (track.GetNameMode() == kNameJoliet)
    f->SetJolietName(name);
  else
    f->SetName(name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s DIR OUTDIR\n", argv[0]);
    return 2;
  }
  setenv("TZ", "UTC", 1);
  HeldCalendar calendar;
  KT_Clock::Set(&calendar);
  const std::string tree = argv[1];
  const std::string out = argv[2];
  MakeTree(tree);
  Dir(out);
  for (int mode = kNameLevel1; mode <= kNameJoliet; ++mode) {
    auto project = std::make_unique<Node_CDProject>();
    project->SetName("NAMES");
    auto* track = new ISO_Track();
    project->AddChild(track);
    track->SetNameMode(static_cast<int16_t>(mode));
    auto* root = new FileNode();
    root->Names().SetSourcePath(tree);
    root->SetScanned(false, false);
    track->AddChild(root);
    ScanReport report;
    root->ScanTree(nullptr, nullptr, nullptr, &report);
    const std::string m = out + "/m" + std::to_string(mode);
    Image(*track, m + "-scanned.iso");

    // Edits after a count, as a user makes them in the project window.
    (void)track->GetSectorCount();
    Rename(*track, Child(root, "/x"), "report.txt");
    Rename(*track, Child(root, "/noext"), "Umbenannt mit Leerzeichen.txt");
    auto* added = new FileNode(tree + "/REPORT.TXT");
    if (!root->AddChildChecked(added, true)) delete added;
    auto* addedDeep = new FileNode(tree + "/readme");
    FileNode* tiefer = Child(Child(root, "/Sub Folder"), "/Tiefer");
    if (!tiefer || !tiefer->AddChildChecked(addedDeep, true)) delete addedDeep;
    if (FileNode* gone = Child(root, "/README.")) {
      root->RemoveChild(gone);
      delete gone;
    }
    if (FileNode* moved = Child(root, "/data.old"); moved && tiefer) {
      root->RemoveChild(moved);
      if (!tiefer->AddChildChecked(moved, true)) delete moved;
    }
    Image(*track, m + "-edited.iso");

    track->SetAutorunProgram("\\DATA\\EINTRAG_1.BIN");
    Image(*track, m + "-autorun.iso");

    track->SetNameMode(static_cast<int16_t>(mode == kNameJoliet ? kNameLevel3 : kNameJoliet));
    Image(*track, m + "-othermode.iso");
  }
  return failures ? 1 : 0;
}
