/*
 * Turns the vendor and product text of an INQUIRY reply into a driver id by comparing it with the
 * rows of an included table, and tells which ids have a driver class of their own.
 */
#include "device/transport/drive_table.h"

#include <cstring>
#include <iterator>

namespace {

#include "device/transport/drive_table_data.inc"

unsigned char Fold(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}

} // namespace

const DriveTableRow* DriveTable::Rows() { return kDriveTableRows; }
size_t DriveTable::RowCount() { return std::size(kDriveTableRows); }
const DriverClassInfo* DriveTable::Classes() { return kDriverClasses; }
size_t DriveTable::ClassCount() { return std::size(kDriverClasses); }

const char* DriveTable::ClassName(int driverId) {
    for (const DriverClassInfo& info : kDriverClasses)
        if (info.driverId == driverId) return info.className;
    return nullptr;
}

bool DriveTable::IsFamilyId(int driverId) { return ClassName(driverId) != nullptr; }

bool DriveTable::TextMatches(const char* field, const char* text, int count) {
    for (int i = 0; i < count; ++i) {
        unsigned char a = Fold(static_cast<unsigned char>(field[i]));
        unsigned char b = Fold(static_cast<unsigned char>(text[i]));
        if (a != b) return false;
        // Must stop here: both texts have ended, and another step would read past their NULs. A
        // NUL on one side only has already failed the test above.
        if (a == 0) return true; // both ended
    }
    return true;
}

int16_t DriveTable::Identify(const unsigned char* inquiry) {
    // A private copy of the text, so the comparison ends at byte 36 whatever
    // the reply holds there.
    char text[kInquiryTextEnd - kInquiryVendorOffset + 1];
    // The array has 36 - 8 + 1 = 29 bytes: 28 of text, and one kept for the terminator.
    std::memcpy(text, inquiry + kInquiryVendorOffset, sizeof text - 1);
    text[sizeof text - 1] = 0;
    const char* vendorProduct = text;
    // 16 - 8 = 8, so product rows see the last 20 characters.
    const char* product = text + (kInquiryProductOffset - kInquiryVendorOffset);
    int16_t id = kDriverIdUnknown;
    for (const DriveTableRow& row : kDriveTableRows) {
        const char* field = row.field == DriveField::Product ? product : vendorProduct;
        if (TextMatches(field, row.text, row.count)) id = row.driverId;
    }
    return id;
}
