// Dev_RO1420, Dev_MP6200A and what the Ricoh drivers share.
#include "device/drivers/ricoh.h"

#include <cstring>

#include "device/drivers/atapi_dao.h"
#include "device/drivers/philips_common.h"
#include "device/drivers/vendor_dao.h"
#include "device/transport/scsi_manager.h"
#include "lib/kt_byteorder.h"

namespace {

// Drives two Ricoh recorders by building vendor and standard SCSI command blocks and sending them
// through the inherited ExecCommand, with replies and parameter lists passing through the device's
// one data buffer. Because that buffer is shared, a value has to be taken from a reply before the
// next command. For track writing, WriteTrack reads the current settings, sends them back with the
// block form of the track and then opens it; Write_1 then supplies the data. For disc-at-once,
// PrepareDAO queries the layout and keeps the lead-out length in leadOut_, which EndDAO later
// uses, so the two must run in that order.
constexpr uint8_t kReadCapacity = 0x25;
constexpr uint8_t kReadCdDa = 0xD8;
constexpr int32_t kRawBlock = 2352;

// The 0 ends the list and is not a speed.
constexpr int32_t kSpeeds12[] = {1, 2, 0};

// Page 0x31 (speed, test write) and page 0x21 (track parameters) of the
// RO-1420, each behind a 4-byte header and an 8-byte block descriptor.
constexpr int kHeader = 12;
// The 12 bytes in front plus a 4-byte page: two bytes of code and length, then the 2 bytes that
// the page's length byte 0x02 announces.
constexpr int32_t kPage31List = 16;
// 12 bytes in front plus a 16-byte page, whose length byte is 0x0E (14 + 2 = 16).
constexpr int32_t kPage21List = 28;
// Counted from the start of the reply, so it is byte 3 of the page behind the 12-byte header;
// SetConfig writes the same byte as page[3].
constexpr int kSpeedTestByte = 15;   // high nibble speed, low nibble test write

// The RO-1420's block forms for E6: block length and mode of a track kind.
constexpr int kKindRaw = 15;

// The x-factor of a speed code on the MP6200 models: 0 -> 1, 1 -> 2, 2 -> 4,
// any other -> 6.
int32_t FactorOf(int16_t code)
{
    switch (code) {
    case kSpeedCode1x: return 1;
    case kSpeedCode2x: return 2;
    case kSpeedCode4x: return 4;
    default: return 6;
    }
}

// The bytes of a write of count blocks whose count goes in one byte of cdb;
// -1 (with a text, and nothing sent) when they do not fit. The refused
// command also ends a pending asynchronous start.
int32_t WriteBytes(ScsiDevice& device, const uint8_t* cdb, int cdbLength, int32_t count, int32_t blockLength)
{
    // The product is formed in 64 bits so that a huge count cannot wrap round to a size that seems
    // to fit.
    const int64_t bytes = int64_t(count) * blockLength;
    if (count > 0 && count <= 0xFF && blockLength > 0 && bytes <= ScsiBaseDevice::kDataBufferSize)
        return int32_t(bytes);
    // The length is one byte more than the buffer holds, which makes the command path refuse it.
    // Text and status are set afterwards so that the caller sees these and not the ones of the
    // refused call.
    device.ExecCommand(cdbLength, cdb, ScsiBaseDevice::kDataBufferSize + 1, ScsiBaseDevice::kDataOut);
    device.SetErrorText("Write request larger than the data buffer");
    device.SetStatus(-1);
    return -1;
}

// The drive's layout query (its own operation), then the shared preparation.
template <class Device>
bool PrepareWithLayout(Device& device, TOC& toc, const VendorDaoForm& form, int32_t* leadOut)
{
    int32_t leadIn = 0;
    // The lead-out length goes straight to the caller's variable, the device's leadOut_, while the
    // lead-in is needed only for the preparation that follows.
    if (!device.ReadDaoLayout(&leadIn, leadOut))
        return false;
    return vendor_dao::Prepare(device, toc, form, leadIn, nullptr);
}

} // namespace

// ---------------------------------------------------------------------------
// Shared

namespace ricoh {

int16_t ReadCdDa(ScsiDevice& device, int32_t lba, int32_t count)
{
    const int64_t transfer = int64_t(count) * kRawBlock;
    if (count <= 0 || transfer > ScsiBaseDevice::kDataBufferSize) {
        device.SetErrorText("Read request larger than the data buffer");
        device.SetStatus(-1);
        return -1;
    }
    uint8_t cdb[12] = {kReadCdDa, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE32(cdb + 6, uint32_t(count));
    // A recovered error still delivered the data, so the status is reset to 0. The return value is
    // therefore taken from the status and not from ExecCommand.
    if (device.ExecCommand(12, cdb, int32_t(transfer), ScsiBaseDevice::kDataIn) != 0 &&
        philips::SenseKey(device) == philips::kSenseRecovered)
        device.SetStatus(0);
    return device.GetStatus();
}

int32_t FreeBlocks(ScsiDevice& device, int32_t next, uint8_t byte8, uint8_t byte9)
{
    if (next < 0 || !device.buffer)
        return 0;
    const uint8_t cdb[10] = {kReadCapacity, 0, 0, 0, 0, 0, 0, 0, byte8, byte9};
    // Cleared first so that a reply which delivers nothing reads as capacity 0, and so as no free
    // blocks.
    std::memset(device.buffer, 0, 8);
    if (device.ExecCommand(10, cdb, 8, ScsiBaseDevice::kDataIn) != 0)
        return 0;
    // A capacity above 0x7FFFFFFF turns negative here and gives 0. With capacity 330000 and next
    // 12000 the result is 318000.
    const int32_t capacity = int32_t(GetBE32(device.buffer));
    return capacity > next ? capacity - next : 0;
}

} // namespace ricoh

// ---------------------------------------------------------------------------
// Dev_RO1420

Dev_RO1420::Dev_RO1420(ScsiManager* owner) : RawDiscAtOnce<ScsiDevice>(owner) {}
Dev_RO1420::~Dev_RO1420() = default;

const int32_t* Dev_RO1420::GetSpeedList() { return kSpeeds12; }
bool Dev_RO1420::CanLoadTray() { return false; }

int16_t Dev_RO1420::ReadCDDA(int32_t lba, int32_t count) { return ricoh::ReadCdDa(*this, lba, count); }

// The next writable address is asked for first, as the argument; a negative one makes FreeBlocks
// return 0 without sending READ CAPACITY.
int32_t Dev_RO1420::GetFreeBlocks() { return ricoh::FreeBlocks(*this, FirstWriteAdress(0, 1, 0, 0), 0x02, 0x00); }

int16_t Dev_RO1420::GetConfig(int, WriteConfig& config)
{
    const uint8_t cdb[6] = {philips::kModeSense6, 0, 0x31, 0, uint8_t(kPage31List), 0};
    ClearBuffer(kPage31List);
    if (ExecCommand(6, cdb, kPage31List, kDataIn) != 0)
        return status_;
    // The block descriptor starts at byte 4 and holds the block length in its last three bytes, 9
    // to 11.
    config.blockLength = int16_t(GetBE24(buffer + 9));
    philips::MediumToConfig(buffer[1], false, config);
    config.disc12cm = (buffer[3] & 0x04) ? 0 : 1;
    config.pause = 2;
    const uint8_t speedTest = buffer[kSpeedTestByte];
    config.testWrite = speedTest & 0x01;
    // Example: 0x41 gives speed 4 with test write on. Codes other than 1 and 4, negative ones
    // included, are reported as 2x.
    switch (int8_t(speedTest) >> 4) {   // a signed nibble
    case 1: config.speed = kSpeedCode1x; break;
    case 4: config.speed = kSpeedCode4x; break;
    default: config.speed = kSpeedCode2x; break;
    }
    return status_;
}

int16_t Dev_RO1420::SetConfig(const WriteConfig& config, int mode)
{
    // The inner call sends page 0x31 with speed and test write; only when it succeeds does this
    // call go on to page 0x21.
    if (mode != 0 && SetConfig(config, 0) != 0)
        return -1;
    WriteConfig sensed;
    // The reply lands in the same buffer in which the list is built below, so this has to come
    // before the memset.
    if (GetConfig(0, sensed) != 0)
        return status_;
    // Clears the length of the longer list, which covers both modes.
    std::memset(buffer, 0, kPage21List);
    buffer[3] = 8;
    // The cast through uint16_t keeps a sign extension out of the 24-bit field. 2352 is stored as
    // 00 09 30.
    PutBE24(buffer + 9, uint32_t(uint16_t(config.blockLength)));
    uint8_t* page = buffer + kHeader;
    int32_t length = kPage31List;
    if (mode == 0) {
        uint8_t speed = 2;
        if (config.speed == kSpeedCode1x)
            speed = 1;
        else if (config.speed == kSpeedCode4x || config.speed == 99)
            speed = 4;
        page[0] = 0x31;
        page[1] = 0x02;
        // Speed 4 with test write 1 gives 0x41, the form GetConfig reads back.
        page[3] = uint8_t(speed << 4 | (config.testWrite & 0x0F));
    } else {
        page[0] = 0x21;
        page[1] = 0x0E;
        page[3] = config.blockLength == kRawBlock ? 4 : 1;
        length = kPage21List;
    }
    const uint8_t cdb[6] = {philips::kModeSelect6, 0, 0, 0, uint8_t(length), 0};
    // A failed select is sent once more with the same list, and the second result is the one that
    // counts.
    if (ExecCommand(6, cdb, length, kDataOut) != 0)
        return ExecCommand(6, cdb, length, kDataOut);
    return status_;
}

int32_t Dev_RO1420::FirstWriteAdress(int blockType, int kind, int32_t blocks, int flag)
{
    return philips::VendorNextAddress(*this, uint8_t(flag), uint8_t(blockType | kind), uint8_t(blocks));
}

int16_t Dev_RO1420::WriteTrack(int blockType, int kind, int, uint8_t, uint8_t, int32_t, int32_t, bool)
{
    // Starting from the drive's present settings keeps speed and test write unchanged when
    // SetConfig sends page 0x31 again; only the block length is replaced.
    WriteConfig local;
    if (GetConfig(0, local) != 0)
        return status_;
    int mode = kind;
    // A nonzero block type overrides the kind and forces raw 2352-byte blocks. A kind that matches
    // no branch keeps the drive's block length and goes into the command as it is.
    if (blockType != 0) {
        local.blockLength = kRawBlock;
        mode = 0;
        blockType = kBlockTypeRaw;
    } else if (kind == kTrackKindMode1) {
        local.blockLength = 2048;
        mode = 1;
    } else if (kind == kTrackKindMode2 || kind == kTrackKindMode2Form2) {
        local.blockLength = 2336;
        mode = 2;
    } else if (kind == kKindRaw) {
        local.blockLength = kRawBlock;
        mode = 0;
    }
    // Mode 1 sends both pages, so the block form is set before the track is opened.
    if (SetConfig(local, 1) != 0)
        return status_;
    const uint8_t cdb[10] = {philips::kWriteTrack, 0, 0, 0, 0, 0, uint8_t(blockType | mode), 0, 0, 0};
    return ExecCommand(10, cdb, 0, kNoData);
}

int16_t Dev_RO1420::Write_1(int32_t, int32_t count, bool, int32_t blockLength)
{
    const uint8_t cdb[6] = {philips::kWrite6, 0, 0, 0, uint8_t(count), 0};
    // The count was cut to one byte above, so 256 would read as 0; WriteBytes checks the full
    // count and refuses it before the command can go out.
    const int32_t bytes = WriteBytes(*this, cdb, 6, count, blockLength);
    if (bytes < 0)
        return -1;
    // The drive takes its samples big-endian.
    if (blockLength == kRawBlock)
        SwapAudioBytes(bytes);
    return ExecCommand(6, cdb, bytes, kDataOut);
}

int16_t Dev_RO1420::CloseTrack(int, int, int, int32_t, int, bool) { return philips::SyncCache(*this); }

int16_t Dev_RO1420::Fixation(int, int16_t discType, int multisession, int)
{
    WriteConfig sensed;
    if (GetConfig(0, sensed) != 0)
        return status_;
    // In test write there is no fixation to do, so this reports success without sending the
    // command.
    if (sensed.testWrite)
        return 0;
    // Bit 3 marks multisession: disc type 1 becomes 9.
    const uint8_t type = uint8_t(discType | (multisession ? 8 : 0));
    return philips::Fixate(*this, philips::kFixate, 0, type, false);
}

bool Dev_RO1420::ReadDaoLayout(int32_t* leadIn, int32_t* leadOut)
{
    return vendor_dao::ReadLayout(*this, kVendorDaoRO1420, leadIn, leadOut);
}

bool Dev_RO1420::PrepareDAO(TOC& toc, int) { return PrepareWithLayout(*this, toc, kVendorDaoRO1420, &leadOut_); }

bool Dev_RO1420::EndDAO(TOC& toc) { return vendor_dao::End(*this, toc, kVendorDaoRO1420, leadOut_); }

// ---------------------------------------------------------------------------
// Dev_MP6200A

Dev_MP6200A::Dev_MP6200A(ScsiManager* owner) : RawDiscAtOnce<Dev_ATAPIRecorder>(owner) {}
Dev_MP6200A::~Dev_MP6200A() = default;

const int32_t* Dev_MP6200A::GetSpeedList() { return Dev_ATAPIRecorder::GetSpeedList(); }
bool Dev_MP6200A::CanLoadTray() { return true; }
bool Dev_MP6200A::ReservedCapability1() { return false; }
bool Dev_MP6200A::CanBlank() { return true; }
bool Dev_MP6200A::CanBlankSession() { return false; }
int16_t Dev_MP6200A::BlankDisc() { return BlankAndWait(*this, kBlankingDisc, true); }
int16_t Dev_MP6200A::BlankSession() { return BlankAndWait(*this, kBlankingLastSession, true); }

int16_t Dev_MP6200A::SetConfig(const WriteConfig& config, int)
{
    // Kept before anything is sent, so it holds the new value even when a later step fails.
    blockLength_ = config.blockLength;
    if (!SetSpeed(FactorOf(config.speed)))
        return -1;
    const uint8_t* page = GetModePage(atapi::page05::kPageCode);
    if (!page)
        return -1;
    uint8_t list[atapi::kSetModeSize] = {};
    // The page goes back as the drive reported it, behind a zeroed header; only the byte with test
    // write and write type is replaced below.
    std::memcpy(list + atapi::kModeHeader10, page, atapi::kSetModeSize - atapi::kModeHeader10);
    list[atapi::kModeHeader10 + atapi::page05::kTestAndType] =
        atapi::page05::TestAndType(config.testWrite, atapi::page05::kTrackAtOnce);
    return ModeSelect10(list, atapi::kSetModeSize);
}

int16_t Dev_MP6200A::Write_1(int32_t, int32_t count, bool, int32_t blockLength)
{
    // Only the low byte of the 16-bit count field is filled, which is why WriteBytes' limit of 255
    // blocks applies here too.
    const uint8_t cdb[10] = {philips::kWrite10, 0, 0, 0, 0, 0, 0, 0, uint8_t(count), 0};
    const int32_t bytes = WriteBytes(*this, cdb, 10, count, blockLength);
    if (bytes < 0)
        return -1;
    // While the drive is still writing what it holds it answers "long write
    // in progress": the same command again.
    return SendWhileLongWrite([&] { return ExecCommand(10, cdb, bytes, kDataOut); });
}

bool Dev_MP6200A::ReadDaoLayout(int32_t* leadIn, int32_t* leadOut)
{
    return vendor_dao::ReadLayout(*this, kVendorDaoMP6200A, leadIn, leadOut);
}

bool Dev_MP6200A::PrepareDAO(TOC& toc, int) { return PrepareWithLayout(*this, toc, kVendorDaoMP6200A, &leadOut_); }

bool Dev_MP6200A::EndDAO(TOC& toc) { return vendor_dao::End(*this, toc, kVendorDaoMP6200A, leadOut_); }

// ---------------------------------------------------------------------------

void RegisterRicohDrivers()
{
    // Ties each driver id to a function that creates its device; this has to run before a driver
    // is looked up by these ids.
    ScsiManager::RegisterDriver(kDriverIdRO1420, &CreateDriver<Dev_RO1420>);
    ScsiManager::RegisterDriver(kDriverIdMP6200A, &CreateDriver<Dev_MP6200A>);
}
