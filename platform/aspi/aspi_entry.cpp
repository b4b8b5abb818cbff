// The library's C entry points over one Library built on first use: the
// SCSI generic adapters found in sysfs, then the virtual adapter.
#include "aspi_internal.h"
#include "aspi_sg.h"
#include "aspi_virtual.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace {

std::string EnvOr(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value && *value ? value : fallback;
}

std::vector<qaspi::AdapterSpec> Adapters() {
    std::string sysfs = EnvOr("QUILLORY_ASPI_SYSFS", "/sys");
    std::string devRoot = EnvOr("QUILLORY_ASPI_DEVROOT", "/dev");
    std::vector<qaspi::AdapterSpec> adapters = qaspi::BuildSgAdapters(qaspi::ScanSysfs(sysfs), devRoot);
    if (adapters.size() > 254)
        adapters.resize(254);  // keep room for the virtual adapter
    // QUILLORY_ASPI_VIRTUAL=off leaves the virtual recorders out: only the
    // drives of the system are there.
    if (EnvOr("QUILLORY_ASPI_VIRTUAL", "on") != "off")
        adapters.push_back(qaspi::BuildVirtualAdapter());
    return adapters;
}

// Null only when building the adapter list failed (out of memory).
qaspi::Library* Instance() {
    static qaspi::Library* library = [] () -> qaspi::Library* {
        try {
            static qaspi::Library instance(Adapters());
            return &instance;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "quillory ASPI: cannot start: %s\n", e.what());
            return nullptr;
        }
    }();
    return library;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) uint32_t QAspiGetSupportInfo(void) {
    qaspi::Library* library = Instance();
    return library ? library->SupportInfo() : static_cast<uint32_t>(QA_SS_NO_ASPI) << 8;
}

__attribute__((visibility("default"))) uint32_t QAspiSendCommand(void* request) {
    qaspi::Library* library = Instance();
    if (!library)
        return QA_SS_NO_ASPI;
    try {
        return library->Send(request);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "quillory ASPI: request failed: %s\n", e.what());
        return QA_SS_ERR;
    }
}

__attribute__((visibility("default"))) const char* QAspiLastErrorText(void) {
    thread_local std::string copy;
    qaspi::Library* library = Instance();
    copy = library ? library->LastErrorText() : "the ASPI library could not start";
    return copy.c_str();
}

__attribute__((visibility("default"))) const char* QAspiGetNotices(void) {
    thread_local std::string copy;
    copy.clear();
#ifdef QUILLORY_ASPI_WITH_VREC
    if (Instance() && EnvOr("QUILLORY_ASPI_VIRTUAL", "on") != "off") {
        for (const std::string& line : vrec::Host::Instance().Notices()) copy += line + "\n";
    }
#endif
    return copy.c_str();
}

}
