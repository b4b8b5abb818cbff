// The Ricoh vendor commands, in front of the Philips page set or of MMC:
//
//   RO-1420C (ricoh)      the Philips page set with Ricoh's pages: 0x31
//                         (speed in the high nibble of byte 3, test write in
//                         the low one) and 0x21 (track parameters, byte 3 the
//                         block form); E6 write track, E2 next writable
//                         address, E9 fixation, WRITE(6) where the drive
//                         stands; every 2352-byte block crosses the bus
//                         big-endian (in 16-bit words swapped).
//   MP6200S, MP6200A      MMC recorders (quirk ricoh_on_mmc) whose writes go
//                         where the drive stands, whatever address the
//                         command carries; samples little-endian.
//
// All of them: READ CAPACITY with a vendor bit (byte 8 bit 1 or byte 9 bit
// 6) reports the blocks the disc holds in all (the last possible lead-out
// start) while it takes more data; D8 reads audio as it lies on the disc; the
// vendor disc-at-once of the IMS line (EE layout, ED track table, every block
// written by the host, SYNCHRONIZE CACHE to end) with the table's addresses
// counted from the program's first block (LBA 0 of a blank disc). The
// RO-1420C's track-table type codes are 0..4, the MP6200 models' those of
// the IMS line.
#include "platform/vrec/vrec_command.h"
#include "platform/vrec/vrec_philips.h"
#include "platform/vrec/vrec_recorder.h"

namespace vrec {

namespace {

const VendorDaoRules kRo1420DaoRules{true, {0x02, 0x03}, 0x04, -150};
const VendorDaoRules kMp6200DaoRules{false, {0x12, 0x23}, 0x24};

bool VendorCapacityBit(const std::uint8_t* cdb) { return (cdb[8] & 0x02) != 0 || (cdb[9] & 0x40) != 0; }

}  // namespace

std::int32_t Recorder::RicohOwnPosition() {
    if (saoArmed_) return SaoHostPosition();
    const Disc& d = WriteDisc();
    const bool open = !d.tracks.empty() && d.tracks.back().open;
    return open ? d.tracks.back().dataEnd : d.NextWritable();
}

bool Recorder::RicohDispatch(Command& c) {
    const bool onMmc = (config_.quirks & kQuirkRicohOnMmc) != 0;
    if (!philips_) {
        philips_ = std::make_shared<Philips>(PhilipsSet::Ricoh);
        philips_->daoRules = onMmc ? &kMp6200DaoRules : &kRo1420DaoRules;
        if (onMmc) philips_->blockLength = kRawSector;   // the vendor disc-at-once takes raw blocks
    }
    Philips& p = *philips_;
    const std::uint8_t* b = c.cdb;
    switch (c.op) {
        case 0x25:
            if (!VendorCapacityBit(b) || disc_.complete) break;
            c.reply.assign(8, 0);
            Put32(c.reply.data(), static_cast<std::uint32_t>(disc_.capacity));
            Put32(c.reply.data() + 4, 2048);
            return true;
        case 0xD8:
            ReadCdDa(c, CdDaQ::Standard);
            return true;
        case 0xEE:
            Philips::LayoutQuery(*this, c);
            return true;
        case 0xED:
            // The MMC models keep test writing in page 05.
            if (onMmc) p.pages[0x31][3] = static_cast<std::uint8_t>((p.pages[0x31][3] & 0xF0) | (TestMode() ? 1 : 0));
            Philips::TrackTable(*this, c);
            return true;
        case 0x0A:
        case 0x2A:
        case 0xAA: {
            const std::uint32_t count = c.op == 0x0A ? (b[4] ? b[4] : 256u) : c.op == 0x2A ? Be16(b + 7) : Be32(b + 6);
            if (p.dao.armed) {
                Philips::VendorDaoWrite(*this, c, count);
                return true;
            }
            if (!onMmc || c.op == 0x0A) break;
            Write(c, RicohOwnPosition(), count);
            return true;
        }
        case 0x35:
            if (!p.dao.armed) break;
            Philips::EndVendorDao(*this, c);
            return true;
        default:
            break;
    }
    return onMmc ? false : Philips::Dispatch(*this, c);
}

}  // namespace vrec
