// Helpers for the virtual recorder's tests: a private folder with its own
// configuration, and commands sent through Target::Execute.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/vrec/vrec_host.h"
#include "platform/vrec/vrec_recorder.h"
#include "platform/vrec/vrec_test.h"

namespace vrec_test {

// Sends one SCSI command to a virtual recorder target and turns the finished request into a value
// that tests can compare. In, Out and None choose the transfer direction and all go through Run,
// which fills the request, executes it and copies status, sense and residual into a Reply. The
// sense fields stay zero unless the command ended with status 2. The remaining helpers build
// command and parameter bytes, decode big-endian fields and keep test files in a temporary folder.
struct Reply {
    std::uint8_t status = 0;
    std::uint8_t key = 0, asc = 0, ascq = 0;
    std::uint32_t info = 0;
    bool infoValid = false;
    std::vector<std::uint8_t> data;
    std::uint32_t residual = 0;
    bool Good() const { return status == 0; }
    // Key 5, asc 0x21 and ascq 0 pack into 0x052100, so one comparison checks all three.
    std::uint32_t Sense() const { return (key << 16) | (asc << 8) | ascq; }
};

inline std::uint32_t Be32(const std::vector<std::uint8_t>& d, std::size_t at) {
    // The cast keeps a top byte of 0x80 or more from shifting into the sign bit of an int; at()
    // throws if the data is too short.
    return (std::uint32_t(d.at(at)) << 24) | (d.at(at + 1) << 16) | (d.at(at + 2) << 8) | d.at(at + 3);
}
inline std::uint16_t Be16(const std::vector<std::uint8_t>& d, std::size_t at) {
    return static_cast<std::uint16_t>((d.at(at) << 8) | d.at(at + 1));
}

// The request only points into cdb, out and reply.data, so all three must stay alive and unresized
// until Execute returns.
inline Reply Run(vrec::Target* t, std::vector<std::uint8_t> cdb, vrec::Direction dir, std::vector<std::uint8_t> out,
                 std::uint32_t inLength = 0) {
    vrec::ScsiRequest r;
    r.cdb = cdb.data();
    r.cdbLength = static_cast<int>(cdb.size());
    r.direction = dir;
    Reply reply;
    if (dir == vrec::Direction::In) {
        reply.data.assign(inLength, 0);
        r.data = reply.data.data();
        r.dataLength = inLength;
    } else if (dir == vrec::Direction::Out) {
        r.data = out.data();
        r.dataLength = static_cast<std::uint32_t>(out.size());
    }
    t->Execute(r);
    reply.status = r.status;
    reply.residual = r.residual;
    // Status 2 is CHECK CONDITION; the offsets are those of fixed-format sense, where bit 7 of
    // byte 0 marks the information field as valid.
    if (r.status == 2) {
        reply.key = r.sense[2] & 0x0F;
        reply.asc = r.sense[12];
        reply.ascq = r.sense[13];
        reply.infoValid = (r.sense[0] & 0x80) != 0;
        reply.info = (std::uint32_t(r.sense[3]) << 24) | (r.sense[4] << 16) | (r.sense[5] << 8) | r.sense[6];
    }
    // Keeps only the bytes transferred: 36 requested with a residual of 4 leaves 32.
    if (dir == vrec::Direction::In) reply.data.resize(inLength - r.residual);
    return reply;
}

inline Reply In(vrec::Target* t, std::vector<std::uint8_t> cdb, std::uint32_t length) {
    return Run(t, std::move(cdb), vrec::Direction::In, {}, length);
}
inline Reply Out(vrec::Target* t, std::vector<std::uint8_t> cdb, std::vector<std::uint8_t> data) {
    return Run(t, std::move(cdb), vrec::Direction::Out, std::move(data));
}
inline Reply None(vrec::Target* t, std::vector<std::uint8_t> cdb) {
    return Run(t, std::move(cdb), vrec::Direction::None, {});
}

// A temporary folder removed at the end.
class TempFolder {
public:
    TempFolder() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vrec-test-XXXXXX").string();
        // mkdtemp replaces the X characters in place, so it needs a writable, null-terminated
        // copy.
        std::vector<char> buf(tmpl.begin(), tmpl.end());
        buf.push_back('\0');
        const char* made = mkdtemp(buf.data());
        // An empty path records failure and makes the destructor skip removal.
        path_ = made ? made : "";
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

inline void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened reads as an empty string, just like an empty file.
inline std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Mode page 05 in a MODE SELECT(10) parameter list.
inline std::vector<std::uint8_t> Page05(std::uint8_t writeType, std::uint8_t trackMode, std::uint8_t blockType,
                                        std::uint8_t multi = 0, bool test = false, std::uint8_t sessionFormat = 0) {
    // An 8-byte zero header, then the page: 2 bytes plus the 0x32 announced in p[1], 60 in all.
    std::vector<std::uint8_t> list(8 + 0x34, 0);
    std::uint8_t* p = list.data() + 8;
    p[0] = 0x05;
    p[1] = 0x32;
    p[2] = static_cast<std::uint8_t>(writeType | (test ? 0x10 : 0));
    // multi fills the top two bits: multi 3 with track mode 4 gives 0xC4.
    p[3] = static_cast<std::uint8_t>((multi << 6) | trackMode);
    p[4] = blockType;
    p[8] = sessionFormat;
    p[15] = 150;
    return list;
}

inline std::vector<std::uint8_t> ModeSelect10(std::size_t length) {
    // The length must match the list sent with it; Page05's 60 bytes encode as 0, 60.
    return {0x55, 0x10, 0, 0, 0, 0, 0, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length), 0};
}

inline std::vector<std::uint8_t> Cdb10(std::uint8_t op, std::int32_t lba, std::uint16_t count) {
    // Negative addresses go out in two's complement: -150 becomes FF FF FF 6A.
    std::uint32_t a = static_cast<std::uint32_t>(lba);
    return {op, 0, static_cast<std::uint8_t>(a >> 24), static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 8),
            static_cast<std::uint8_t>(a), 0, static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count), 0};
}

}  // namespace vrec_test
