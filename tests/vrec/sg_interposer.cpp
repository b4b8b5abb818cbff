// Test-only LD_PRELOAD library: lets wodim and cdrdao open the virtual
// recorder as if it were /dev/sg0 (QUILLORY_VREC_SG names another path).
// Opening that path gives a descriptor of /dev/null that this library
// remembers; SG_IO and the identification ioctls on it are answered by the
// recorder (target QUILLORY_VREC_SG_TARGET, default 0) through Target::Execute.
//
// With QUILLORY_VREC_SG_SYSFS naming a folder, every recorder of the
// configuration is a SCSI generic device instead: /dev/sgN is target N, and
// at load time the folder gets the sysfs entries the kernel would show for
// them (an ATAPI recorder on an ATA host of its own, a SCSI one on a shared
// parallel SCSI host), so a program's own sysfs scan finds them.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <scsi/scsi.h>
#include <scsi/sg.h>
#include <stdarg.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "platform/vrec/vrec_config.h"
#include "platform/vrec/vrec_host.h"

namespace {

std::mutex g_mu;
std::map<int, int> g_fds;        // descriptor -> target
// Every recorder as /dev/sgN (sysfs mode); filled by a load-time constructor,
// so built on first use rather than by static initialisation.
std::map<std::string, int>& Paths() {
    static std::map<std::string, int> paths;
    return paths;
}

std::string DevicePath() {
    const char* p = std::getenv("QUILLORY_VREC_SG");
    return p && *p ? p : "/dev/sg0";
}

int SingleTarget() {
    const char* p = std::getenv("QUILLORY_VREC_SG_TARGET");
    return p ? std::atoi(p) : 0;
}

// The target behind path, or -1.
int TargetOfPath(const char* path) {
    if (!path) return -1;
    if (const char* sysfs = std::getenv("QUILLORY_VREC_SG_SYSFS"); sysfs && *sysfs) {
        auto it = Paths().find(path);
        return it == Paths().end() ? -1 : it->second;
    }
    return DevicePath() == path ? SingleTarget() : -1;
}

bool IsOurPath(const char* path) { return TargetOfPath(path) >= 0; }

bool IsOurFd(int fd) {
    std::lock_guard<std::mutex> lock(g_mu);
    return g_fds.count(fd) != 0;
}

int TargetOfFd(int fd) {
    std::lock_guard<std::mutex> lock(g_mu);
    auto it = g_fds.find(fd);
    return it == g_fds.end() ? SingleTarget() : it->second;
}

// The sysfs entries of the configured recorders under root: each as
// class/scsi_generic/sgN whose device link leads to its H:C:T:L folder.
void DescribeInSysfs(const std::string& root) {
    namespace fs = std::filesystem;
    constexpr int kScsiHost = 100;
    const vrec::HostConfig config = vrec::LoadHostConfig(vrec::DefaultConfigPath());
    std::error_code ec;
    fs::create_directories(fs::path(root) / "class" / "scsi_generic", ec);
    bool scsiHost = false;
    for (const vrec::TargetConfig& t : config.targets) {
        const std::string n = std::to_string(t.id);
        fs::path device;
        if (t.personality == vrec::Personality::Atapi) {
            // An ATA port of its own: host N, target 0.
            device = fs::path(root) / "devices" / "pci0000:00" / ("ata" + std::to_string(t.id + 1)) /
                     ("host" + n) / ("target" + n + ":0:0") / (n + ":0:0:0");
        } else {
            const std::string h = std::to_string(kScsiHost);
            device = fs::path(root) / "devices" / "pci0000:00" / "0000:00:10.0" / ("host" + h) /
                     ("target" + h + ":0:" + n) / (h + ":0:" + n + ":0");
            scsiHost = true;
        }
        fs::create_directories(device, ec);
        std::ofstream(device / "type") << t.deviceType << "\n";
        const fs::path sg = fs::path(root) / "class" / "scsi_generic" / ("sg" + n);
        fs::create_directories(sg, ec);
        fs::remove(sg / "device", ec);
        fs::create_directory_symlink(device, sg / "device", ec);
        Paths()["/dev/sg" + n] = t.id;
    }
    if (scsiHost) {
        const fs::path host = fs::path(root) / "class" / "scsi_host" / ("host" + std::to_string(kScsiHost));
        fs::create_directories(host, ec);
        std::ofstream(host / "proc_name") << "sym53c8xx\n";
    }
}

__attribute__((constructor)) void DescribeRecorders() {
    if (const char* sysfs = std::getenv("QUILLORY_VREC_SG_SYSFS"); sysfs && *sysfs) DescribeInSysfs(sysfs);
}

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

int OpenOurs(const char* path) {
    static auto realOpen = Next<int (*)(const char*, int, ...)>("open");
    const int target = TargetOfPath(path);
    int fd = realOpen("/dev/null", O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        std::lock_guard<std::mutex> lock(g_mu);
        g_fds[fd] = target;
    }
    return fd;
}

// The mode argument of an open call, there only when the call may create
// a file; ap starts after the flags.
mode_t CreateModeOf(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

void FakeStat(struct stat* st) {
    memset(st, 0, sizeof *st);
    st->st_mode = S_IFCHR | 0660;
    st->st_rdev = makedev(21, 0);   // the SCSI generic major
    st->st_nlink = 1;
}

int DoSgIo(int targetId, sg_io_hdr_t* h) {
    if (!h || h->interface_id != 'S') {
        errno = EINVAL;
        return -1;
    }
    vrec::Target* target = vrec::Host::Instance().GetTarget(targetId);
    if (!target) {
        errno = ENODEV;
        return -1;
    }
    vrec::ScsiRequest r;
    r.cdb = h->cmdp;
    r.cdbLength = h->cmd_len;
    r.data = static_cast<std::uint8_t*>(h->dxferp);
    r.dataLength = h->dxfer_len;
    switch (h->dxfer_direction) {
        case SG_DXFER_TO_DEV: r.direction = vrec::Direction::Out; break;
        case SG_DXFER_FROM_DEV:
        case SG_DXFER_TO_FROM_DEV: r.direction = vrec::Direction::In; break;
        default: r.direction = vrec::Direction::None; r.dataLength = 0; break;
    }
    if (h->iovec_count != 0) {
        errno = EINVAL;
        return -1;
    }
    target->Execute(r);
    h->status = r.status;
    h->masked_status = static_cast<unsigned char>((r.status >> 1) & 0x7F);
    h->msg_status = 0;
    h->host_status = 0;
    h->driver_status = 0;
    h->sb_len_wr = 0;
    h->resid = static_cast<int>(r.residual);
    h->duration = 1;
    h->info = 0;
    if (r.status == 0x02 && r.senseLength > 0) {
        int n = r.senseLength < h->mx_sb_len ? r.senseLength : h->mx_sb_len;
        if (h->sbp && n > 0) memcpy(h->sbp, r.sense, static_cast<std::size_t>(n));
        h->sb_len_wr = static_cast<unsigned char>(n);
        h->driver_status = 0x08;   // DRIVER_SENSE
    }
    if (r.status != 0) h->info |= SG_INFO_CHECK;
    return 0;
}

int OurIoctl(int fd, unsigned long request, void* arg) {
    const int targetId = TargetOfFd(fd);
    switch (request) {
        case SG_IO: return DoSgIo(targetId, static_cast<sg_io_hdr_t*>(arg));
        case SG_GET_VERSION_NUM: *static_cast<int*>(arg) = 30536; return 0;
        case SG_GET_SCSI_ID: {
            auto* id = static_cast<struct sg_scsi_id*>(arg);
            memset(id, 0, sizeof *id);
            id->scsi_id = targetId;
            id->scsi_type = vrec::Host::Instance().GetTarget(targetId)
                                ? vrec::Host::Instance().GetTarget(targetId)->PeripheralType() : 5;
            id->h_cmd_per_lun = 1;
            id->d_queue_depth = 1;
            return 0;
        }
        case SCSI_IOCTL_GET_IDLUN: {
            int* v = static_cast<int*>(arg);
            v[0] = targetId & 0xFF;   // target, lun 0, channel 0, host 0
            v[1] = 0;
            return 0;
        }
        case SCSI_IOCTL_GET_BUS_NUMBER: *static_cast<int*>(arg) = 0; return 0;
        case SG_GET_RESERVED_SIZE: *static_cast<int*>(arg) = 256 * 1024; return 0;
        case SG_GET_TIMEOUT: return 60 * 100;
        case SG_GET_SG_TABLESIZE: *static_cast<int*>(arg) = 256; return 0;
        case SG_EMULATED_HOST: *static_cast<int*>(arg) = 0; return 0;
        case SG_SET_RESERVED_SIZE:
        case SG_SET_TIMEOUT:
        case SG_SET_COMMAND_Q:
        case SG_SET_FORCE_PACK_ID:
        case SG_SET_KEEP_ORPHAN:
        case SG_SET_DEBUG:
            return 0;
        case SG_GET_COMMAND_Q: *static_cast<int*>(arg) = 0; return 0;
        case SG_GET_PACK_ID: *static_cast<int*>(arg) = -1; return 0;
        case SG_GET_NUM_WAITING: *static_cast<int*>(arg) = 0; return 0;
        default:
            errno = EINVAL;
            return -1;
    }
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    if (IsOurPath(path)) return OpenOurs(path);
    static auto real = Next<int (*)(const char*, int, ...)>("open");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = CreateModeOf(flags, ap);
    va_end(ap);
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    if (IsOurPath(path)) return OpenOurs(path);
    static auto real = Next<int (*)(const char*, int, ...)>("open64");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = CreateModeOf(flags, ap);
    va_end(ap);
    return real(path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...) {
    if (IsOurPath(path)) return OpenOurs(path);
    static auto real = Next<int (*)(int, const char*, int, ...)>("openat");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = CreateModeOf(flags, ap);
    va_end(ap);
    return real(dirfd, path, flags, mode);
}

int close(int fd) {
    {
        std::lock_guard<std::mutex> lock(g_mu);
        g_fds.erase(fd);
    }
    static auto real = Next<int (*)(int)>("close");
    return real(fd);
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (IsOurFd(fd)) return OurIoctl(fd, request, arg);
    static auto real = Next<int (*)(int, unsigned long, ...)>("ioctl");
    return real(fd, request, arg);
}

int stat(const char* path, struct stat* st) {
    if (IsOurPath(path)) {
        FakeStat(st);
        return 0;
    }
    static auto real = Next<int (*)(const char*, struct stat*)>("stat");
    return real(path, st);
}

int lstat(const char* path, struct stat* st) {
    if (IsOurPath(path)) {
        FakeStat(st);
        return 0;
    }
    static auto real = Next<int (*)(const char*, struct stat*)>("lstat");
    return real(path, st);
}

int fstat(int fd, struct stat* st) {
    if (IsOurFd(fd)) {
        FakeStat(st);
        return 0;
    }
    static auto real = Next<int (*)(int, struct stat*)>("fstat");
    return real(fd, st);
}

int access(const char* path, int mode) {
    if (IsOurPath(path)) return 0;
    static auto real = Next<int (*)(const char*, int)>("access");
    return real(path, mode);
}

}  // extern "C"
