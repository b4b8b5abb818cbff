// P-Q sub-channel blocks of the program area and the lead-out agree, CRC
// included, with the Q coder of the virtual recorder, which follows the CD
// standards on its own.
#include <gtest/gtest.h>

#include <vector>

#include "device/drivers/dao_records.h"
#include "platform/vrec/vrec_disc.h"

TEST(DaoSubchannelVrec, AgreesWithTheRecordersQCoder)
{
    struct Case { int track; uint8_t index; int32_t relative; int32_t lba; bool pause; };
    const Case cases[] = {
        {1, 0, 150, -150, true}, {1, 0, 1, -1, true},     {1, 1, 0, 0, false},
        {1, 1, 74, 74, false},   {10, 1, 4500, 20000, false}, {42, 0, 75, 123456, true},
        {99, 1, 449999 - 150, 359849, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lba);
        const PqSubchannel q = PqSubchannel::ProgramArea(c.track, c.index, c.relative, c.lba, c.pause);
        uint8_t expected[12];
        vrec::BuildQ(0x01, c.track, c.index, c.relative, c.lba, expected);
        EXPECT_EQ(std::vector<uint8_t>(q.bytes, q.bytes + 12), std::vector<uint8_t>(expected, expected + 12));
    }
    for (int32_t rel : {0, 1, 6749}) {
        const PqSubchannel q = PqSubchannel::LeadOut(rel, 1150 + rel);
        uint8_t expected[12];
        vrec::BuildQ(0x01, 0xAA, 1, rel, 1150 + rel, expected);
        EXPECT_EQ(std::vector<uint8_t>(q.bytes, q.bytes + 12), std::vector<uint8_t>(expected, expected + 12));
    }
}
