// quillory-aspi-probe: lists the host adapters and targets of the ASPI-style
// library with their INQUIRY data, TEST UNIT READY and READ TOC, for checking
// a drive by hand. Loads the library with dlopen, as the program does.
//
//   quillory-aspi-probe [--library PATH]
#include "quillory_aspi.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// main fills both pointers from the loaded library before the first probe. It stops when g_send is
// null, but g_errorText may stay null, so Failure tests it.
QA_SendCommandFn g_send = nullptr;
QA_LastErrorTextFn g_errorText = nullptr;

// The field is blank padded and need not end in a zero byte, so strnlen keeps the read within n.
// "atapi" plus eleven blanks gives "atapi".
std::string Trimmed(const char* field, std::size_t n) {
    std::string s(field, strnlen(field, n));
    while (!s.empty() && s.back() == ' ')
        s.pop_back();
    return s;
}

// The result keeps the length n: padding blanks stay, and a zero byte shows as a dot.
std::string Printable(const std::uint8_t* p, std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i)
        s += (p[i] >= 0x20 && p[i] < 0x7f) ? static_cast<char>(p[i]) : '.';
    return s;
}

// An executable directly under the root gives an empty string, which still forms a correct path
// once main appends "/" and the library name.
std::string ExeDir() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return ".";
    // readlink writes no terminator; the byte held back from its size leaves room for this one.
    path[n] = 0;
    std::string s(path);
    auto slash = s.rfind('/');
    return slash == std::string::npos ? "." : s.substr(0, slash);
}

// Sends one command synchronously; true when it ended with QA_SS_COMP.
bool Exec(int adapter, int target, const std::uint8_t* cdb, int cdbLength, std::uint8_t* data, std::uint32_t length,
          QA_ExecSCSICmd& r) {
    // Callers reuse one block, so clearing it drops the last command's sense and status bytes. It
    // also leaves lun 0 and post null.
    std::memset(&r, 0, sizeof r);
    r.h.command = QA_SC_EXEC_SCSI_CMD;
    r.h.hostAdapter = static_cast<std::uint8_t>(adapter);
    // The synchronous flag makes the send return the final status, which the comparison below
    // relies on. Without data no direction is set.
    r.h.flags = QA_SRB_EVENT_NOTIFY | (length ? QA_SRB_DIR_IN : 0);
    r.target = static_cast<std::uint8_t>(target);
    r.senseLength = 32;
    r.cdbLength = static_cast<std::uint8_t>(cdbLength);
    r.bufferLength = length;
    r.buffer = data;
    // The caller must keep cdbLength within the 16 bytes of r.cdb.
    std::memcpy(r.cdb, cdb, cdbLength);
    r.timeoutSeconds = 30;
    return g_send(&r) == QA_SS_COMP;
}

// Check condition comes first because only then does senseArea hold data: key in the low half of
// byte 2, ASC and ASCQ in bytes 12 and 13. Refusals such as QA_SS_BUFFER_TO_BIG reach the last
// branch.
std::string Failure(const QA_ExecSCSICmd& r) {
    char text[512];
    if (r.h.status == QA_SS_ERR && r.targetStatus == 0x02)
        std::snprintf(text, sizeof text, "check condition, sense key %X, ASC %02X, ASCQ %02X",
                      r.senseArea[2] & 0x0f, r.senseArea[12], r.senseArea[13]);
    else if (r.h.status == QA_SS_ERR && r.hostStatus == QA_HASTAT_TIMEOUT)
        std::snprintf(text, sizeof text, "timed out");
    else if (r.h.status == QA_SS_ERR && r.hostStatus != QA_HASTAT_OK)
        std::snprintf(text, sizeof text, "host adapter error: %s", g_errorText ? g_errorText() : "");
    else
        std::snprintf(text, sizeof text, "status %#x, target status %#x", r.h.status, r.targetStatus);
    return text;
}

// The device type request filters out empty ids silently. A failed INQUIRY or TEST UNIT READY is
// only printed, so READ TOC is still tried, for instance on a drive without a disc.
void ProbeTarget(int adapter, int target) {
    QA_GetDevType type;
    std::memset(&type, 0, sizeof type);
    type.h.command = QA_SC_GET_DEV_TYPE;
    type.h.hostAdapter = static_cast<std::uint8_t>(adapter);
    type.target = static_cast<std::uint8_t>(target);
    if (g_send(&type) != QA_SS_COMP)
        return;  // no device
    std::printf("  Target %d: device type %d\n", target, type.deviceType);

    QA_ExecSCSICmd r;
    std::uint8_t inquiry[36] = {};
    const std::uint8_t inquiryCdb[6] = {0x12, 0, 0, 0, sizeof inquiry, 0};
    if (Exec(adapter, target, inquiryCdb, 6, inquiry, sizeof inquiry, r))
        std::printf("    INQUIRY: \"%s\" \"%s\" \"%s\"\n", Printable(inquiry + 8, 8).c_str(),
                    Printable(inquiry + 16, 16).c_str(), Printable(inquiry + 32, 4).c_str());
    else
        std::printf("    INQUIRY failed: %s\n", Failure(r).c_str());

    const std::uint8_t turCdb[6] = {0x00, 0, 0, 0, 0, 0};
    if (Exec(adapter, target, turCdb, 6, nullptr, 0, r))
        std::printf("    TEST UNIT READY: ready\n");
    else
        std::printf("    TEST UNIT READY: %s\n", Failure(r).c_str());

    // 804 bytes hold the 4-byte header and 100 entries of 8 bytes: 99 tracks and the lead-out. The
    // buffer is static, so it is cleared for each target.
    static std::uint8_t toc[804];
    std::memset(toc, 0, sizeof toc);
    // The allocation length is big-endian: 804 is 0x324, sent as 0x03 and 0x24.
    const std::uint8_t tocCdb[10] = {0x43, 0, 0, 0, 0, 0, 0, sizeof toc >> 8, sizeof toc & 0xff, 0};
    if (!Exec(adapter, target, tocCdb, 10, toc, sizeof toc, r)) {
        std::printf("    READ TOC: %s\n", Failure(r).c_str());
        return;
    }
    // Capping the residual keeps the subtraction from wrapping below zero.
    std::uint32_t got = sizeof toc - std::min<std::uint32_t>(r.residual, sizeof toc);
    // The length field does not count its own two bytes. One track and the lead-out give 18, so 20
    // bytes in all, with entries at 4 and 12.
    unsigned dataLength = (toc[0] << 8 | toc[1]) + 2u;
    unsigned end = std::min<unsigned>({dataLength, got, sizeof toc});
    std::printf("    READ TOC: tracks %u to %u\n", toc[2], toc[3]);
    // An entry cut off by the end is not read.
    for (unsigned at = 4; at + 8 <= end; at += 8) {
        const std::uint8_t* e = toc + at;
        // The address is big-endian and signed: FF FF FF 6A becomes -150.
        long lba = static_cast<std::int32_t>(static_cast<std::uint32_t>(e[4]) << 24 | e[5] << 16 | e[6] << 8 | e[7]);
        if (e[2] == 0xAA)
            std::printf("      lead-out at %ld\n", lba);
        else
            std::printf("      track %u: %s, start %ld\n", e[2], (e[1] & 0x04) ? "data" : "audio", lba);
    }
}

}  // namespace

// Returns 2 for bad arguments, including --library without a path, and 1 when the library or
// adapters are unavailable. Failures of single adapters or targets still give 0.
int main(int argc, char** argv) {
    std::string library;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--library") == 0 && i + 1 < argc) {
            library = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--library PATH]\n", argv[0]);
            return 2;
        }
    }
    void* handle = nullptr;
    if (!library.empty()) {
        handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    } else {
        // The bare name uses the loader's search path; the program's own folder is tried only
        // after that fails.
        handle = ::dlopen(QUILLORY_ASPI_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        if (!handle)
            handle = ::dlopen((ExeDir() + "/" QUILLORY_ASPI_LIBRARY).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (!handle) {
        std::fprintf(stderr, "%s not found: %s\n", QUILLORY_ASPI_LIBRARY, ::dlerror());
        return 1;
    }
    auto support = reinterpret_cast<QA_GetSupportInfoFn>(::dlsym(handle, QUILLORY_ASPI_SUPPORT_SYMBOL));
    g_send = reinterpret_cast<QA_SendCommandFn>(::dlsym(handle, QUILLORY_ASPI_SEND_SYMBOL));
    g_errorText = reinterpret_cast<QA_LastErrorTextFn>(::dlsym(handle, QUILLORY_ASPI_ERROR_TEXT_SYMBOL));
    if (!support || !g_send) {
        std::fprintf(stderr, "%s lacks its entry points\n", QUILLORY_ASPI_LIBRARY);
        return 1;
    }
    std::uint32_t info = support();
    // For example 0x0102 means status QA_SS_COMP with two adapters.
    unsigned status = (info >> 8) & 0xff;
    unsigned count = info & 0xff;
    if (status != QA_SS_COMP) {
        std::printf("no host adapters (status %#x)\n", status);
        return 1;
    }
    std::printf("%u host adapter(s)\n", count);
    for (unsigned a = 0; a < count; ++a) {
        QA_HAInquiry ha;
        std::memset(&ha, 0, sizeof ha);
        ha.h.command = QA_SC_HA_INQUIRY;
        ha.h.hostAdapter = static_cast<std::uint8_t>(a);
        if (g_send(&ha) != QA_SS_COMP) {
            std::printf("Adapter %u: inquiry failed\n", a);
            continue;
        }
        // This is a count, so 8 means that ids 0 to 7 are probed.
        int targets = ha.unique[3];
        std::printf("Adapter %u: %s (%d targets)\n", a, Trimmed(ha.identifier, sizeof ha.identifier).c_str(),
                    targets);
        for (int t = 0; t < targets; ++t)
            ProbeTarget(static_cast<int>(a), t);
    }
    return 0;
}
