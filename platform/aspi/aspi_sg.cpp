// Linux SCSI generic backend.
#include "aspi_sg.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <utility>

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/common/system_error.h"

namespace fs = std::filesystem;

namespace qaspi {

namespace {

// Host and driver bytes of sg_io_hdr as the kernel reports them.
constexpr int kDidTimeOut = 0x03;
// Both timeout codes are compared on their own in MapSgOutcome, so a timeout is reported as such
// and not as a general failure.
constexpr int kDriverTimeout = 0x06;
// This value only says that sense data came back. MapSgOutcome does not count it as a failure,
// because the target status and the sense bytes already tell the caller what happened.
constexpr int kDriverSense = 0x08;

// Returns the first line without trailing blanks, or an empty string when the file can't be
// opened. Callers therefore treat a missing attribute and an empty one alike.
std::string ReadLine(const fs::path& file) {
    std::ifstream in(file);
    std::string line;
    if (in)
        std::getline(in, line);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

// Leaves value untouched on failure, so the caller's default survives. The whole text must be a
// number: trailing characters fail the *end test and overflow sets errno, which is why errno is
// cleared first. Base 0 also accepts 0x and octal forms.
bool ReadInt(const fs::path& file, long long& value) {
    std::string text = ReadLine(file);
    if (text.empty())
        return false;
    char* end = nullptr;
    errno = 0;
    long long v = std::strtoll(text.c_str(), &end, 0);
    if (errno || end == text.c_str() || *end)
        return false;
    value = v;
    return true;
}

// Splits an address such as "2:0:1:0" into host 2, channel 0, id 1, lun 0. Nine digits at most
// keep each part within an int, so std::stoi can't throw. info is written only after the whole
// text has matched.
bool ParseHctl(const std::string& text, SgDeviceInfo& info) {
    static const std::regex pattern("^([0-9]{1,9}):([0-9]{1,9}):([0-9]{1,9}):([0-9]{1,9})$");
    std::smatch m;
    if (!std::regex_match(text, m, pattern))
        return false;
    info.host = std::stoi(m[1]);
    info.channel = std::stoi(m[2]);
    info.id = std::stoi(m[3]);
    info.lun = std::stoi(m[4]);
    return true;
}

// True when some path component is the prefix followed by digits and nothing else. For the prefix
// "ata", "ata3" matches, while "ata" and "ata_port" don't.
bool ComponentMatches(const fs::path& path, const char* prefix) {
    std::size_t n = std::strlen(prefix);
    for (const auto& part : path) {
        std::string s = part.string();
        if (s.size() > n && s.compare(0, n, prefix) == 0 &&
            std::all_of(s.begin() + n, s.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return true;
    }
    return false;
}

// Returns the smallest transfer limit in bytes among the device's block queues, or 0 when none can
// be read, which the SgTarget constructor takes as unknown. A missing block folder sets ec and
// ends the loop before it starts.
std::uint32_t QueueLimit(const fs::path& device) {
    std::error_code ec;
    fs::path block = device / "block";
    std::uint32_t best = 0;
    for (fs::directory_iterator it(block, ec), end; !ec && it != end; it.increment(ec)) {
        long long kb = 0;
        // The upper bound keeps kb * 1024 below 2^32, so the cast to 32 bits loses nothing.
        if (ReadInt(it->path() / "queue" / "max_hw_sectors_kb", kb) && kb > 0 && kb < (1LL << 22)) {
            std::uint32_t bytes = static_cast<std::uint32_t>(kb * 1024);
            best = best ? std::min(best, bytes) : bytes;
        }
    }
    return best;
}

}  // namespace

// Walks class/scsi_generic, keeps the entries with a suitable type and a known address, and
// collects them in a map keyed by host and channel. Directory order is unspecified, so the map and
// the later sort are what make the result stable. A missing folder gives an empty result, not an
// exception.
std::vector<SgHostInfo> ScanSysfs(const std::string& sysfsRoot) {
    std::error_code ec;
    fs::path root(sysfsRoot);
    std::map<std::pair<int, int>, SgHostInfo> hosts;
    static const std::regex sgName("^sg[0-9]{1,6}$");
    for (fs::directory_iterator it(root / "class" / "scsi_generic", ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (!std::regex_match(name, sgName))
            continue;
        fs::path device = it->path() / "device";
        long long type = -1;
        if (!ReadInt(device / "type", type) || (type != 4 && type != 5))
            continue;
        SgDeviceInfo info;
        info.name = name;
        info.type = static_cast<int>(type);
        std::error_code e2;
        // The resolved path serves twice: its last component is normally the host:channel:id:lun
        // address, and its parents show whether the device hangs off an ata or usb port.
        fs::path real = fs::canonical(device, e2);
        bool located = !e2 && ParseHctl(real.filename().string(), info);
        if (!located) {
            // Second source for the address: the entry names under scsi_device have the same form.
            // Constructing the iterator resets e2, so an error from canonical doesn't stop this
            // search.
            for (fs::directory_iterator d(device / "scsi_device", e2), dend; !e2 && d != dend; d.increment(e2))
                if (ParseHctl(d->path().filename().string(), info)) {
                    located = true;
                    break;
                }
        }
        if (!located)
            continue;
        info.maxTransfer = QueueLimit(device);

        auto key = std::make_pair(info.host, info.channel);
        auto [slot, fresh] = hosts.try_emplace(key);
        SgHostInfo& host = slot->second;
        // Driver and kind are settled once, by the first device met on this host and channel;
        // later devices only join the list. If the path could not be resolved, real is empty and
        // the driver name alone decides.
        if (fresh) {
            host.host = info.host;
            host.channel = info.channel;
            host.driver = ReadLine(root / "class" / "scsi_host" / ("host" + std::to_string(info.host)) / "proc_name");
            if (ComponentMatches(real, "ata") || host.driver == "ide-scsi")
                host.kind = HostKind::Ata;
            else if (ComponentMatches(real, "usb") || host.driver == "usb-storage" || host.driver == "uas")
                host.kind = HostKind::Usb;
            else
                host.kind = HostKind::Scsi;
        }
        host.devices.push_back(info);
    }
    std::vector<SgHostInfo> result;
    for (auto& [key, host] : hosts) {
        // BuildSgAdapters takes the devices in this order, so target numbers don't depend on how
        // the directory was read.
        std::sort(host.devices.begin(), host.devices.end(), [](const SgDeviceInfo& a, const SgDeviceInfo& b) {
            return std::tie(a.id, a.lun) < std::tie(b.id, b.lun);
        });
        result.push_back(std::move(host));
    }
    return result;
}

// For plain SCSI hosts the driver name is cut to 16 characters, and blanks, control characters and
// non-ASCII bytes become underscores. The reserved names are tested after that, on the text that
// would really be reported.
std::string AdapterIdentifier(HostKind kind, const std::string& driver) {
    if (kind != HostKind::Scsi)
        return "atapi";
    std::string id;
    for (char c : driver) {
        if (id.size() == 16)
            break;
        id += (c > ' ' && c < 0x7f) ? c : '_';
    }
    // "epst" and "ESDI" mean parallel-port and ESDI adapters to the program;
    // a Linux host is neither.
    if (id.empty() || id == "<NULL>" || id.rfind("epst", 0) == 0 || id.rfind("ESDI", 0) == 0)
        id = "scsi";
    return id;
}

std::vector<AdapterSpec> BuildSgAdapters(const std::vector<SgHostInfo>& hosts, const std::string& devRoot) {
    std::vector<AdapterSpec> adapters;
    for (const auto& host : hosts) {
        AdapterSpec spec;
        spec.identifier = AdapterIdentifier(host.kind, host.driver);
        // The program addresses LUN 0 only, so every drive gets a target of
        // its own at LUN 0: a drive at LUN 0 keeps its SCSI id, one at a
        // higher LUN (a changer, a USB bridge with a card reader at LUN 0)
        // takes the lowest target number no drive uses.
        std::vector<const SgDeviceInfo*> later;
        // One flag for each target number from 0 to 254, which is why larger ids are skipped
        // before they can be used as an index.
        std::vector<bool> used(255, false);
        auto add = [&](const SgDeviceInfo& d, int target) {
            used[target] = true;
            TargetSpec t;
            t.target = target;
            t.lun = 0;
            t.device = std::make_shared<SgTarget>(devRoot + "/" + d.name, d.type, d.maxTransfer);
            spec.targets.push_back(std::move(t));
        };
        for (const auto& d : host.devices) {
            if (d.id > 254)
                continue;  // not addressable through a one-byte target
            if (d.lun == 0 && !used[d.id])
                add(d, d.id);
            else
                later.push_back(&d);
        }
        // Runs only after the LUN 0 drives have claimed their ids, so a moved drive can't take one
        // of them. With ids 0 and 1 taken, the next drive from this list becomes target 2. When no
        // number is free, the drive is left out.
        for (const SgDeviceInfo* d : later) {
            auto free = std::find(used.begin(), used.end(), false);
            if (free != used.end())
                add(*d, static_cast<int>(free - used.begin()));
        }
        // A host without an addressable drive gets no adapter; the back() call below also relies
        // on a non-empty list.
        if (spec.targets.empty())
            continue;
        std::sort(spec.targets.begin(), spec.targets.end(),
                  [](const TargetSpec& a, const TargetSpec& b) { return a.target < b.target; });
        int highest = spec.targets.back().target;
        bool at7 = used[7];
        // The target count covers at least 8 ids on SCSI and 2 otherwise, and grows with the
        // highest target. SCSI drives at 0 and 3 give count 8 and host id 7. If a drive sits at 7,
        // the host id moves past the targets to 8. A single ATA drive at 0 gives count 2 and host
        // id 2.
        int minimum = host.kind == HostKind::Scsi ? 8 : 2;
        spec.targetCount = std::max(minimum, highest + 1);
        spec.hostId = (host.kind == HostKind::Scsi && !at7) ? 7 : std::min(spec.targetCount, 255);
        adapters.push_back(std::move(spec));
    }
    return adapters;
}

// Three cases: the ioctl itself failed, so the header is ignored and nothing counts as
// transferred; the header reports a timeout or transport failure; or the command reached the
// target, whose status is passed on. A check condition with driver status 0x08 and host status 0
// is in the last group: host status OK, target status and sense filled in, no error text.
void MapSgOutcome(int ioctlResult, int error, const SgOutcome& o, const std::uint8_t* sense, Command& c,
                  const std::string& path) {
    char text[256];
    c.senseLength = 0;
    if (ioctlResult < 0) {
        c.hostStatus = error == ETIMEDOUT ? QA_HASTAT_TIMEOUT : QA_HASTAT_ERROR;
        c.targetStatus = 0;
        c.residual = c.length;
        std::snprintf(text, sizeof text, "%s: SG_IO für Befehl %02x fehlgeschlagen: %s", path.c_str(), c.cdb[0],
                      system_error::GermanText(error).c_str());
        c.errorText = text;
        return;
    }
    // The upper bits hold suggestions and must not take part in the comparisons.
    int driver = o.driverStatus & 0x0f;
    bool timeout = o.hostStatus == kDidTimeOut || driver == kDriverTimeout;
    bool failed = o.hostStatus != 0 || (driver != 0 && driver != kDriverSense);
    c.hostStatus = timeout ? QA_HASTAT_TIMEOUT : failed ? QA_HASTAT_ERROR : QA_HASTAT_OK;
    c.targetStatus = static_cast<std::uint8_t>(o.status);
    // Both the kernel's sense buffer in Execute and this copy are limited to 32 bytes.
    c.senseLength = std::clamp(o.senseWritten, 0, 32);
    if (sense && c.senseLength)
        std::memcpy(c.sense, sense, c.senseLength);
    // Clamped in long long because resid is signed and length unsigned: a negative resid becomes
    // 0, and one above the length becomes the length.
    c.residual = static_cast<std::uint32_t>(std::clamp<long long>(o.resid, 0, c.length));
    if (timeout) {
        std::snprintf(text, sizeof text, "%s: Zeitüberschreitung bei Befehl %02x", path.c_str(), c.cdb[0]);
        c.errorText = text;
    } else if (failed) {
        std::snprintf(text, sizeof text, "%s: Befehl %02x fehlgeschlagen (Host-Status %#x, Treiber-Status %#x)",
                      path.c_str(), c.cdb[0], static_cast<unsigned>(o.hostStatus),
                      static_cast<unsigned>(o.driverStatus));
        c.errorText = text;
    }
}

// Starts with the sysfs limit capped at QA_MAX_TRANSFER, or with the cap itself when sysfs gave 0.
// The device isn't touched until the first call that needs it.
SgTarget::SgTarget(std::string path, int type, std::uint32_t sysfsLimit)
    : path_(std::move(path)), type_(type), limit_(sysfsLimit ? std::min(sysfsLimit, QA_MAX_TRANSFER) : QA_MAX_TRANSFER) {}

SgTarget::~SgTarget() {
    if (fd_ >= 0)
        ::close(fd_);
}

// Opens the node on first use and keeps the descriptor until destruction. fd_ is set only at the
// very end, so after a failure the next call tries again. The mutex guards fd_, limit_ and
// complained_.
int SgTarget::Open(std::string& error) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fd_ >= 0)
        return fd_;
    // O_NONBLOCK keeps the open from waiting on a device that another opener
    // holds; commands then block normally.
    int fd = ::open(path_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = OpenErrorText(path_, errno);
    } else {
        int flags = ::fcntl(fd, F_GETFL);
        int version = 0;
        // The error text is built before close, which could overwrite errno.
        if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
            error = OpenErrorText(path_, errno);
            ::close(fd);
            // The driver encodes 3.0.0 as 30000; the sg_io_hdr_t interface that Execute uses
            // starts with version 3.
            fd = -1;
        } else if (::ioctl(fd, SG_GET_VERSION_NUM, &version) < 0 || version < 30000) {
            error = path_ + ": kein SCSI-Generic-Gerät";
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) {
        // Since each failed call retries the open, the message is printed once per target; callers
        // still get the text every time.
        if (!complained_)
            std::fprintf(stderr, "quillory ASPI: %s\n", error.c_str());
        complained_ = true;
        return -1;
    }
    // Asking for the largest transfer gives back what the device can take.
    int reserve = static_cast<int>(QA_MAX_TRANSFER);
    int granted = 0;
    // The granted size can only lower limit_. If either ioctl fails, the earlier limit stays and
    // the open still succeeds.
    if (::ioctl(fd, SG_SET_RESERVED_SIZE, &reserve) == 0 && ::ioctl(fd, SG_GET_RESERVED_SIZE, &granted) == 0 &&
        granted > 0)
        limit_ = std::min(limit_, static_cast<std::uint32_t>(granted));
    fd_ = fd;
    return fd_;
}

// Open has released the mutex by the time it is locked here; std::mutex is not recursive, so
// holding it across the call would deadlock. If the open fails, the limit from the constructor is
// returned.
std::uint32_t SgTarget::MaxTransfer() {
    std::string ignored;
    Open(ignored);  // the device's own limit is known once it is open
    std::lock_guard<std::mutex> lock(mutex_);
    return limit_;
}

// Fills an SG_IO header from the command, waits for the ioctl to finish and leaves the
// interpretation to MapSgOutcome. The mutex is held only inside Open, not during the command.
void SgTarget::Execute(Command& c) {
    std::string error;
    int fd = Open(error);
    if (fd < 0) {
        c.hostStatus = QA_HASTAT_ERROR;
        c.residual = c.length;
        c.errorText = error;
        return;
    }
    std::uint8_t sense[32] = {};
    sg_io_hdr_t io;
    // Fields not set below must be zero, as the kernel reads the whole header.
    std::memset(&io, 0, sizeof io);
    io.interface_id = 'S';
    io.cmd_len = static_cast<unsigned char>(c.cdbLength);
    io.cmdp = c.cdb;
    io.mx_sb_len = sizeof sense;
    io.sbp = sense;
    io.dxfer_len = c.length;
    io.dxferp = c.length ? c.data : nullptr;
    io.dxfer_direction = c.length == 0                     ? SG_DXFER_NONE
                         : c.direction == Direction::In    ? SG_DXFER_FROM_DEV
                         : c.direction == Direction::Out   ? SG_DXFER_TO_DEV
                                                           : SG_DXFER_NONE;
    io.timeout = c.timeoutMs;
    int rc = ::ioctl(fd, SG_IO, &io);
    // Saved at once, before another call can change errno; it is only used when rc is negative.
    int err = errno;
    SgOutcome o;
    o.status = io.status;
    o.hostStatus = io.host_status;
    o.driverStatus = io.driver_status;
    o.senseWritten = io.sb_len_wr;
    o.resid = io.resid;
    MapSgOutcome(rc, err, o, sense, c, path_);
}

bool SgTarget::Reset(std::string& error) {
    int fd = Open(error);
    if (fd < 0)
        return false;
    // Asks for a reset of this device alone, not of the bus or host.
    int what = SG_SCSI_RESET_DEVICE;
    if (::ioctl(fd, SG_SCSI_RESET, &what) < 0) {
        // Kept in a local because building the message may itself change errno.
        int err = errno;
        error = path_ + ": Zurücksetzen des Geräts fehlgeschlagen: " + system_error::GermanText(err);
        return false;
    }
    return true;
}

}  // namespace qaspi
