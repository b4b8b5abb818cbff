// The ATAPI drivers without disc-at-once: Dev_Delta and Dev_HP3100.
#include "device/drivers/atapi_nodao.h"

#include "device/drivers/atapi_dao.h"
#include "lib/kt_byteorder.h"

namespace {
constexpr uint8_t kWrite10 = 0x2A;
} // namespace

// ---------------------------------------------------------------------------
// Dev_Delta, Dev_HP3100

Dev_Delta::Dev_Delta(ScsiManager* owner) : Dev_ATAPIRecorder(owner) {}
Dev_Delta::~Dev_Delta() = default;

int16_t Dev_Delta::Write10(int32_t lba, int32_t count, int32_t blockLength, int cdbLength)
{
    const int64_t bytes = int64_t(count) * blockLength;
    if (count < 0 || count > 0xFFFF || blockLength <= 0 || bytes > kDataBufferSize) {
        // Refused before it is sent: a pending SetAsync must not carry over
        // to the next command.
        async_ = false;
        SetErrorText("Write request larger than the data buffer");
        status_ = -1;
        return -1;
    }
    uint8_t cdb[12] = {kWrite10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    PutBE32(cdb + 2, uint32_t(lba));
    PutBE16(cdb + 7, uint16_t(count));
    return ExecCommand(cdbLength, cdb, int32_t(bytes), kDataOut);
}

int16_t Dev_Delta::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return Write10(lba, count, blockLength, 12);
}

bool Dev_Delta::ReservedCapability2() { return false; }
bool Dev_Delta::SupportsDAO() { return false; }
int16_t Dev_Delta::GetDAODataBlockLength() { return 2352; }
int16_t Dev_Delta::GetDAOMode2BlockLength() { return 2352; }

Dev_HP3100::Dev_HP3100(ScsiManager* owner) : Dev_Delta(owner) {}
Dev_HP3100::~Dev_HP3100() = default;

bool Dev_HP3100::CanBlank() { return true; }
bool Dev_HP3100::CanBlankSession() { return false; }
int16_t Dev_HP3100::BlankDisc() { return BlankAndWait(*this, kBlankingDisc, true); }
int16_t Dev_HP3100::BlankSession() { return BlankAndWait(*this, kBlankingLastSession, false); }

int16_t Dev_HP3100::Write_1(int32_t lba, int32_t count, bool, int32_t blockLength)
{
    return Write10(lba, count, blockLength, 10);
}

