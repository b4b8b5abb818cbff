// The drive identification table: which driver family a drive needs, found
// from the vendor and product text of its INQUIRY reply.
//
// Every row names a part of the INQUIRY text (vendor and product from byte 8,
// or product alone from byte 16), a model text, how many characters take
// part in the comparison and the driver id. Rows are tried in order and the
// last one that matches wins, so broad rows (a vendor alone) come first and
// narrower ones override them.
#pragma once

#include <cstddef>
#include <cstdint>

// Which part of the INQUIRY text a row compares.
enum class DriveField : uint8_t {
    VendorProduct, // INQUIRY bytes 8-35: vendor, product and revision (28 characters)
    Product,       // INQUIRY bytes 16-35: product and revision (20 characters)
};

struct DriveTableRow {
    DriveField field;
    const char* text;  // compared as it stands, blanks included
    int16_t count;     // characters compared
    int16_t driverId;
};

// A driver id of the table with the driver class it stands for.
struct DriverClassInfo {
    int16_t driverId;
    const char* className;
    int16_t rows; // rows of the table that give this id
};

// Driver id of a drive the table does not name.
constexpr int16_t kDriverIdUnknown = 999;
// Driver id of the ATAPI recorder family, the generic driver of ATAPI adapters.
constexpr int16_t kDriverIdAtapiRecorder = 21;
// Offset of the vendor text in an INQUIRY reply, and of the product text.
constexpr size_t kInquiryVendorOffset = 8;
constexpr size_t kInquiryProductOffset = 16;
// The INQUIRY text ends at byte 36 (a NUL is written there).
constexpr size_t kInquiryTextEnd = 36;

class DriveTable {
public:
    // All rows in table order.
    static const DriveTableRow* Rows();
    static size_t RowCount();

    // The driver classes by id (ids without a class of their own are absent).
    static const DriverClassInfo* Classes();
    static size_t ClassCount();
    // Class name of an id of the table, or null for ids that the table does
    // not name (0, 6, 7, 8, 10, above 62, 999: the generic drivers).
    static const char* ClassName(int driverId);
    // True for the ids that stand for a driver family of their own.
    static bool IsFamilyId(int driverId);

    // Compares at most count characters of field and text, letters without
    // case (only A-Z/a-z fold; bytes from 0x80 compare as they are). A
    // position where both have ended ends with agreement; where only one has
    // ended, with disagreement. Both texts end at their NUL.
    static bool TextMatches(const char* field, const char* text, int count);

    // The driver id for an INQUIRY reply (at least 36 bytes; its text is
    // bytes 8 to 35, and a NUL within them ends it early): the id of the last
    // matching row, kDriverIdUnknown when none matches. Does not look at the
    // device type; the caller decides whether to ask.
    static int16_t Identify(const unsigned char* inquiry);
};
