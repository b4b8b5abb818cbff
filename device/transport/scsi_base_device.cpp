/*
 * Runs SCSI commands for one drive over an AspiCmd connection and turns each outcome into a
 * status, sense bytes and an error text. OpenDevice makes the connection and ends in Init, which
 * reads the INQUIRY data through ExecCommand and looks up the driver id. Synchronous and
 * asynchronous commands share one data buffer, sense array and status, so a new command overwrites
 * the results of the one before. After SetAsync the next ExecCommand merely starts its command,
 * and PollCommand has to collect the outcome. Error texts are built from the sense bytes, with
 * wording of their own for some virtual recorder failures.
 */
#include "device/transport/scsi_base_device.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "device/transport/aspi_cmd.h"
#include "device/transport/drive_table.h"
#include "lib/kt_clock.h"
#include "lib/kt_messages.h"

namespace {

const char* const kSenseKeyNames[16] = {
    "No Sense",       "Recovered Error", "Not Ready",       "Medium Error",
    "Hardware Error", "Illegal Request", "Unit Attention",  "Data Protect",
    "Blank Check",    "Device Busy",     "Copy Aborted",    "Aborted Command",
    "Equal",          "Volume Overflow", "Miscompare",      "Unknown Error",
};

constexpr int kSenseKeyUnitAttention = 6;

// Data buffers of devices whose command never came back: the library may
// still write into them, so they are kept for the life of the program.
void RetireBuffer(unsigned char* buffer) {
    static std::mutex lock;
    // Held through a pointer that is not deleted, so no static destructor tears the list down at
    // program exit.
    static std::vector<unsigned char*>* retired = new std::vector<unsigned char*>;
    std::lock_guard<std::mutex> guard(lock);
    retired->push_back(buffer);
}

// Masks off the flag bits in the upper half of the byte: 0x26 gives 6, a unit attention.
int SenseKey(const uint8_t* sense) { return sense[2] & 0x0f; }

} // namespace

// The mask keeps the index within the 16 names whatever the caller passes; 0x13 reads entry 3.
const char* ScsiBaseDevice::SenseKeyName(int senseKey) { return kSenseKeyNames[senseKey & 0x0f]; }

ScsiBaseDevice::ScsiBaseDevice(ScsiManager* owner) : owner_(owner) {
    // A failed allocation leaves null instead of throwing. CheckTransfer then refuses commands
    // that carry data, while those without data can still run.
    buffer = new (std::nothrow) unsigned char[kDataBufferSize]();
}

ScsiBaseDevice::~ScsiBaseDevice() {
    // The connection has to go first: deleting it waits for a running command, and only after that
    // does the in-flight test below show whether the buffer may be freed or must be retired.
    CloseDevice();
    if (buffer && AspiCmd::BufferInFlight(buffer))
        RetireBuffer(buffer);
    else
        delete[] buffer;
    buffer = nullptr;
}

const char* ScsiBaseDevice::GetErrorText() { return errorText_; }

const KT_Filename& ScsiBaseDevice::GetName() {
    const char* text = reinterpret_cast<const char*>(inquiry_ + kInquiryVendorOffset);
    // Takes at most 28 characters, fewer if a NUL comes earlier. The returned reference is to a
    // member that the next call fills again.
    deviceName_.Set(std::string(text, strnlen(text, kNameLength)));
    return deviceName_;
}

void ScsiBaseDevice::SetAsync() { async_ = true; }

void ScsiBaseDevice::SetError(int messageId) { SetErrorText(KT_Message(messageId)); }

void ScsiBaseDevice::SetErrorText(const char* text) {
    // The text goes through "%s", so percent signs in it are not taken as conversions. Null gives
    // an empty text.
    std::snprintf(errorText_, sizeof errorText_, "%s", text ? text : "");
}

void ScsiBaseDevice::FormatErrorText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(errorText_, sizeof errorText_, format, args);
    va_end(args);
}

namespace {

// The identifier of the host adapter that holds the virtual recorders.
constexpr char kVirtualAdapter[] = "virtual";
// What a virtual recorder answers when the file system holding its disc
// folder has no room left.
constexpr uint8_t kSenseKeyDataProtect = 0x07;
constexpr uint8_t kAscSpaceAllocation = 0x27;
constexpr uint8_t kAscqSpaceAllocationFailed = 0x07;
constexpr uint8_t kSenseKeyNotReady = 0x02;
constexpr uint8_t kAscMediumNotPresent = 0x3A;
// How the virtual recorder's reasons for having no disc begin.
constexpr const char* kDiscFolderReasons[] = {"Der Ordner der virtuellen CD ", "Die virtuelle CD in "};
constexpr char kDiscFolderFullText[] =
    "Im Ordner der virtuellen CD ist kein Platz mehr: das Dateisystem, auf dem er liegt, ist voll. "
    "Schaffen Sie dort Platz (der Ordner steht in vrec.ini).";

} // namespace

bool ScsiBaseDevice::IsDiscFolderFull() const {
    // The adapter test comes first so that a physical drive reporting the same three codes does
    // not get the text about the disc folder.
    return virtualAdapter_ && SenseKey(sense_) == kSenseKeyDataProtect && sense_[12] == kAscSpaceAllocation &&
           sense_[13] == kAscqSpaceAllocationFailed;
}

// Why a virtual recorder answered "no disc": the reason it left with the
// library when its disc folder cannot be made or another program holds it;
// null when that is not the case.
const char* ScsiBaseDevice::VirtualNoDiscReason() const {
    if (!virtualAdapter_ || SenseKey(sense_) != kSenseKeyNotReady || sense_[12] != kAscMediumNotPresent) return nullptr;
    const char* why = AspiCmd::GetLibraryErrorText();
    // Only a text with one of the known openings counts as the reason. Any other yields null, and
    // SetCommandErrorText falls back to the sense codes.
    for (const char* start : kDiscFolderReasons)
        if (std::strncmp(why, start, std::strlen(start)) == 0) return why;
    return nullptr;
}

void ScsiBaseDevice::SetCommandErrorText(uint8_t opcode) {
    if (IsDiscFolderFull()) {
        SetErrorText(kDiscFolderFullText);
        return;
    }
    if (const char* why = VirtualNoDiscReason()) {
        SetErrorText(why);
        return;
    }
    // Opcode 0x28 with sense key 3 and bytes 12 and 13 of 0x11 and 0x00 gives "Medium Error!
    // (support info: 28, 11, 00 )".
    FormatErrorText("%s! (support info: %02x, %02x, %02x )", SenseKeyName(SenseKey(sense_)), opcode,
                    sense_[12], sense_[13]);
}

// ---------------------------------------------------------------------------
// Connection

bool ScsiBaseDevice::OpenDevice(int n, int16_t hostAdapter, int16_t target) {
    (void)n;
    delete connection_;
    connection_ = new (std::nothrow) AspiCmd(hostAdapter, target, 0);
    if (!connection_) {
        SetError(KT_MSG_NO_MEMORY);
        return false;
    }
    int16_t maxTargets = 0;
    const char* adapter = connection_->HostAdapterInquiry(maxTargets); // marks a parallel-port adapter
    // Compares the 7 letters without the NUL, so an identifier that merely begins with "virtual"
    // counts too.
    virtualAdapter_ = adapter && std::strncmp(adapter, kVirtualAdapter, sizeof kVirtualAdapter - 1) == 0;
    const int16_t type = connection_->GetDeviceType();
    // The connection object stays allocated after this return; CloseDevice, the destructor or the
    // next OpenDevice deletes it.
    if (type == -1) return false;
    hostAdapter_ = hostAdapter;
    target_ = target;
    // Init overwrites this byte with the drive's own reply, so the value lasts only if the INQUIRY
    // fails.
    inquiry_[0] = static_cast<uint8_t>(type);
    // Set before Init, so IsDeviceOpen remains true when the INQUIRY fails and this method returns
    // false.
    open_ = true;
    return Init();
}

int ScsiBaseDevice::CloseDevice() {
    delete connection_; // waits (bounded) for a command still running
    connection_ = nullptr;
    open_ = false;
    return 0;
}

bool ScsiBaseDevice::Init() {
    const uint8_t cdb[6] = {0x12, 0x00, 0x00, 0x00, 0x2C, 0x00}; // INQUIRY, 44 bytes
    // The transfer length has to agree with the 0x2C in the command block, which tells the drive
    // how much to send.
    if (ExecCommand(6, cdb, kInquirySize, kDataIn) != 0) return false;
    // Copied out because the next command that reads data reuses the buffer.
    std::memcpy(inquiry_, buffer, kInquirySize);
    inquiry_[kInquiryTextEnd] = 0;
    // Reset first, so a device of another type ends with 999 and not with the id of a drive opened
    // earlier.
    driverId_ = kDriverIdUnknown;
    // Only write-once and CD-ROM devices (peripheral qualifier 0) are looked up.
    if (inquiry_[0] == 4 || inquiry_[0] == 5) driverId_ = DriveTable::Identify(inquiry_);
    return true;
}

// ---------------------------------------------------------------------------
// Command path

bool ScsiBaseDevice::CheckTransfer(int32_t transferLength) {
    // The limit itself is allowed: 310000 passes, 310001 and any negative length fail.
    if (transferLength < 0 || transferLength > kDataBufferSize) {
        FormatErrorText("SCSI I/O: Buffer to big (%li)\n", static_cast<long>(transferLength));
        status_ = -1;
        return false;
    }
    // A transfer of 0 bytes passes without a buffer, so TEST UNIT READY does not depend on the
    // allocation.
    if (!buffer && transferLength > 0) {
        SetError(KT_MSG_NO_MEMORY);
        status_ = -1;
        return false;
    }
    return true;
}

namespace {

// The connection takes a code for the length of the command block, not the length itself. For a
// length other than 6, 10 or 12 the result is false and group keeps its value.
bool GroupCode(int cdbLength, int& group) {
    switch (cdbLength) {
    case 6: group = 0; return true;
    case 10: group = 1; return true;
    case 12: group = 2; return true;
    default: return false;
    }
}

uint8_t DirectionFlags(int direction) {
    switch (direction) {
    case ScsiBaseDevice::kDataIn: return AspiCmd::kDirIn;
    case ScsiBaseDevice::kDataOut: return AspiCmd::kDirOut;
    default: return 0;
    }
}

} // namespace

int16_t ScsiBaseDevice::ExecCommand(int cdbLength, const uint8_t* cdb, int32_t transferLength,
                                    int direction) {
    // On this path a 0 means that the command was started, not that it has finished; the buffer
    // holds no valid data until PollCommand returns 0.
    if (async_) {
        ExecCommandAsync(cdbLength, cdb, transferLength, direction);
        return status_;
    }
    if (!connection_) {
        SetErrorText("Not allocated");
        return -1;
    }
    // Cleared before the checks, so a command rejected below does not show the sense data of an
    // earlier one.
    std::memset(sense_, 0, sizeof sense_);
    transferLength_ = transferLength;
    int group = 0;
    if (!GroupCode(cdbLength, group)) {
        SetErrorText("Wrong SCSI-Command");
        status_ = -1;
        return -1;
    }
    if (!CheckTransfer(transferLength)) return -1;
    const uint8_t flags = DirectionFlags(direction);

    status_ = 0;
    if (connection_->ExecScsiCmd(group, flags, transferLength, buffer, cdb)) return 0;

    status_ = -1;
    connection_->GetSense(sense_);
    if (SenseKey(sense_) == kSenseKeyUnitAttention) {
        // The drive reported a unit attention instead of running the command:
        // send it once more, so no stale buffer passes as its data. A success
        // keeps the unit-attention sense for callers that look for it.
        uint8_t attention[kSenseSize];
        std::memcpy(attention, sense_, sizeof attention);
        if (connection_->ExecScsiCmd(group, flags, transferLength, buffer, cdb)) {
            std::memcpy(sense_, attention, sizeof sense_);
            status_ = 0;
            return 0;
        }
        // The repeat's sense replaces the unit attention, so the text describes the second
        // failure. There is one repeat only; a second unit attention is reported as an error.
        connection_->GetSense(sense_);
    }
    SetCommandErrorText(cdb[0]);
    return -1;
}

bool ScsiBaseDevice::ExecCommandAsync(int cdbLength, const uint8_t* cdb, int32_t transferLength,
                                      int direction) {
    // Cleared ahead of every check, so a start that fails does not leave the following command
    // asynchronous.
    async_ = false;
    if (!connection_) {
        SetErrorText("Not allocated");
        return false;
    }
    int group = 0;
    const bool lengthOk = GroupCode(cdbLength, group);
    std::memset(asyncCdb_, 0, sizeof asyncCdb_);
    // With an unsupported length only the opcode is copied; a length of 16 would otherwise overrun
    // the 12-byte array.
    std::memcpy(asyncCdb_, cdb, lengthOk ? cdbLength : 1);
    asyncCdbLength_ = cdbLength;
    asyncTransferLength_ = transferLength;
    asyncDirection_ = direction;
    std::memset(sense_, 0, sizeof sense_);
    transferLength_ = transferLength;
    if (!lengthOk) {
        SetErrorText("Wrong SCSI-Command");
        status_ = -1;
        return false;
    }
    if (!CheckTransfer(transferLength)) return false;

    status_ = 0;
    // A failed start fills in sense and text as ExecCommand does, but a unit attention is not
    // repeated here.
    if (!connection_->ExecScsiCmdAsync(group, DirectionFlags(direction), transferLength, buffer, cdb)) {
        status_ = -1;
        connection_->GetSense(sense_);
        SetCommandErrorText(cdb[0]);
    }
    return status_ == 0;
}

void ScsiBaseDevice::RestoreSense(const uint8_t* sense, int n) {
    if (!sense || n <= 0) return;
    // Bytes from n on keep their present values: n = 18 replaces bytes 0 to 17 and leaves 18 to
    // 31.
    std::memcpy(sense_, sense, static_cast<size_t>(n < kSenseSize ? n : kSenseSize));
}

int16_t ScsiBaseDevice::PollCommand() {
    // Failure is assumed until the poll says otherwise. A running command also sets status 0, so
    // only the return value 1 tells it from a finished one.
    status_ = -1;
    if (!connection_) {
        SetErrorText("Not allocated");
        return -1;
    }
    switch (connection_->PollScsiCmd()) {
    case 0:
        status_ = 0;
        return 0;
    case 1:
        status_ = 0;
        return 1;
    case -1:
        connection_->GetSense(sense_);
        // The opcode comes from the copy made at the start, since the caller's command block is
        // not available here.
        if (IsDiscFolderFull())
            SetCommandErrorText(asyncCdb_[0]);
        else
            FormatErrorText("%s\n%s\n(Support Info: %02x, %02x, %02x )", AspiCmd::GetErrorText(),
                            SenseKeyName(SenseKey(sense_)), asyncCdb_[0], sense_[12], sense_[13]);
        return -1;
    default:
        SetErrorText("Unknown error");
        return -1;
    }
}

// Returns false at once without a connection. Waiting does not update status or sense, so
// PollCommand is still needed afterwards.
bool ScsiBaseDevice::AwaitCommand(int64_t maxMs) { return connection_ && connection_->WaitScsiCmd(maxMs); }

// ---------------------------------------------------------------------------
// Simple commands

int16_t ScsiBaseDevice::TestUnitReady() {
    const uint8_t cdb[6] = {0x00, 0, 0, 0, 0, 0};
    return ExecCommand(6, cdb, 0, kNoData);
}

bool ScsiBaseDevice::RezeroUnit() {
    const uint8_t cdb[6] = {0x01, 0, 0, 0, 0, 0};
    return ExecCommand(6, cdb, 0, kNoData) == 0;
}

// ---------------------------------------------------------------------------
// Waiting and conversions

void ScsiBaseDevice::WaitSeconds(int seconds) { KT_Clock::Get().SleepMs(static_cast<int64_t>(seconds) * 1000); }

// Address 0 lies at 00:02:00, as 2 x 75 - 150 = 0; 01:00:00 gives 4350 and 00:00:00 gives -150.
int32_t ScsiBaseDevice::MsfToLba(uint8_t m, uint8_t s, uint8_t f) { return m * 4500 + s * 75 + f - 150; }

void ScsiBaseDevice::LbaToMsf(int32_t lba, uint8_t& m, uint8_t& s, uint8_t& f) {
    // Expects lba >= -150, since smaller values give negative remainders. For lba 16, frames is
    // 166, which splits into 0 minutes, 2 seconds and 16 frames.
    const int32_t frames = lba + 150;
    m = static_cast<uint8_t>(frames / 4500);
    s = static_cast<uint8_t>((frames % 4500) / 75);
    f = static_cast<uint8_t>(frames % 75);
}

// The upper digit counts tens: 0x59 gives 10 x 5 + 9 = 59.
uint8_t ScsiBaseDevice::BcdToBin(uint8_t bcd) { return static_cast<uint8_t>(10 * (bcd >> 4) + (bcd & 0x0f)); }

uint8_t ScsiBaseDevice::BinToBcd(uint8_t value) {
    // Two digits fit, so value must be 0 to 99; 59 gives 0x59.
    return static_cast<uint8_t>(((value / 10) << 4) | (value % 10));
}

int32_t ScsiBaseDevice::BcdMsfToLba(uint8_t m, uint8_t s, uint8_t f) {
    // Each field is decoded before the arithmetic: 0x00, 0x02, 0x16 become 0, 2, 16, which is
    // address 16.
    return MsfToLba(BcdToBin(m), BcdToBin(s), BcdToBin(f));
}
