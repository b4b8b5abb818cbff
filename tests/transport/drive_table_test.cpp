// The drive identification table and its matcher.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "device/transport/drive_table.h"

namespace {

// Rows per driver id as tools/drive_classes.tsv counts them.
const std::map<int, int> kExpectedRows = {
    {1, 2},   {2, 3},   {3, 1},   {4, 1},   {5, 5},    {9, 14},  {11, 5},  {12, 4},  {13, 6},
    {14, 7},  {15, 9},  {16, 9},  {17, 1},  {18, 8},   {19, 2},  {20, 0},  {21, 7},  {22, 2},
    {23, 1},  {24, 5},  {25, 93}, {26, 1},  {27, 6},   {28, 19}, {29, 23}, {30, 10}, {31, 5},
    {32, 1},  {33, 1},  {34, 5},  {35, 68}, {36, 8},   {37, 9},  {38, 6},  {39, 18}, {40, 4},
    {41, 2},  {42, 15}, {43, 8},  {44, 45}, {45, 1},   {46, 62}, {47, 117}, {48, 3}, {49, 18},
    {50, 15}, {51, 5},  {52, 9},  {53, 2},  {54, 31},  {55, 1},  {56, 21}, {57, 3},  {58, 1},
    {59, 6},  {60, 1},  {61, 1},  {62, 1},
};

// Tallies the rows by driver id, then strikes each expected id off the tally, so that both a
// missing row and a row under an unlisted id fail. The expected map and the totals 737, 7 and 9
// have to be kept in step with the table.
TEST(DriveTable, RowCountsPerDriverId) {
    ASSERT_EQ(DriveTable::RowCount(), 737u);
    std::map<int, int> counted;
    int productRows = 0, otherCounts = 0;
    for (size_t i = 0; i < DriveTable::RowCount(); ++i) {
        const DriveTableRow& row = DriveTable::Rows()[i];
        ++counted[row.driverId];
        if (row.field == DriveField::Product) ++productRows;
        // The count limits how many characters are compared and need not equal the length of the
        // text.
        if (row.count != static_cast<int>(std::strlen(row.text))) ++otherCounts;
        // An INQUIRY reply has 28 bytes of text, bytes 8 to 35, so a longer row text could not be
        // found there in full.
        EXPECT_LE(std::strlen(row.text), 28u) << row.text;
    }
    for (const auto& [id, rows] : kExpectedRows) {
        // Indexing inserts a zero for an id without rows, which is how id 20 meets its expected 0.
        // The erase removes that entry too, leaving only unlisted ids for the check after the
        // loop.
        EXPECT_EQ(counted[id], rows) << "driver id " << id;
        counted.erase(id);
    }
    EXPECT_TRUE(counted.empty()) << "rows with an id the class table does not list";
    EXPECT_EQ(productRows, 7);
    EXPECT_EQ(otherCounts, 9);
}

// Names are not unique, since ids 2 and 4 share one, and id 20 has a name although no row carries
// it.
TEST(DriveTable, ClassNamesAndGenericIds) {
    EXPECT_STREQ(DriveTable::ClassName(2), "Dev_IMS521");
    EXPECT_STREQ(DriveTable::ClassName(4), "Dev_IMS521");
    EXPECT_STREQ(DriveTable::ClassName(20), "Dev_ATAPIReader");
    EXPECT_STREQ(DriveTable::ClassName(21), "Dev_ATAPIRecorder");
    EXPECT_STREQ(DriveTable::ClassName(62), "Dev_Waitec_Shuttle");
    // These are the gaps in the numbering, values past 62 and a negative one. 999 is what Identify
    // returns when no row matches, so it must not name a class.
    for (int id : {0, 6, 7, 8, 10, 63, 100, 999, -1}) {
        EXPECT_EQ(DriveTable::ClassName(id), nullptr) << id;
        EXPECT_FALSE(DriveTable::IsFamilyId(id)) << id;
    }
    EXPECT_EQ(DriveTable::ClassCount(), kExpectedRows.size());
}

struct MatchCase {
    const char* field;
    const char* text;
    int count;
    bool match;
    const char* what;
};

// The comparison ends with a match once count characters agree or both strings end together; one
// string ending alone is a mismatch. Case folding must be limited to ASCII letters: "[" and "{"
// differ by 0x20 just as "A" and "a" do, and so do 0xC4 and 0xE4, yet neither pair may match.
TEST(DriveTable, TextMatcher) {
    const MatchCase cases[] = {
        {"ABC", "ABC", 3, true, "exact"},
        {"ABCDEF", "ABC", 3, true, "field longer than the compared part"},
        {"AB", "ABC", 3, false, "field shorter"},
        {"ABC", "ABC", 5, true, "both end within the count"},
        {"ABCD", "ABC", 4, false, "count beyond the text, field goes on"},
        {"ABCD", "ABCX", 3, true, "difference after the count"},
        {"yamaha  cdr400", "YAMAHA  CDR400", 14, true, "letters without case"},
        {"AbC", "aBc", 3, true, "mixed case"},
        {"[", "{", 1, false, "non-letters keep their bits"},
        {"\xC4", "\xE4", 1, false, "bytes from 0x80 do not fold"},
        {"\xC4X", "\xC4x", 2, true, "bytes from 0x80 equal"},
        {"A", "\xC1", 1, false, "letter plus 0x80"},
        {"\xFF", "\xDF", 1, false, "0xFF against 0xDF"},
        {"", "", 3, true, "both empty"},
        {"X", "Y", 0, true, "nothing compared"},
    };
    for (const MatchCase& c : cases)
        EXPECT_EQ(DriveTable::TextMatches(c.field, c.text, c.count), c.match) << c.what;
}

// An INQUIRY reply: type, then the text from byte 8 (padded with pad).
std::string Reply(const std::string& text, char pad = ' ', uint8_t type = 5) {
    std::string r(44, '\0');
    r[0] = static_cast<char>(type);
    for (size_t i = 8; i < 36; ++i) r[i] = pad;
    // The replaced length equals the inserted length, so the reply stays 44 bytes long and a short
    // text keeps its padding up to byte 35.
    r.replace(8, std::min<size_t>(text.size(), 28), text.substr(0, 28));
    r[36] = 0;
    return r;
}

// The reply is a std::string because it holds NUL bytes, which a plain C string would end at.
struct IdentifyCase {
    std::string reply;
    int16_t id;
    const char* what;
};

// Several rows may match one reply, and their order in the table decides. The SONY CDU926S matches
// the vendor row for 5 and then its model row for 15, so 15 stands. The NEC text has 20 characters
// against a count of 21: space padding supplies a 21st character and the row fails, while NUL
// padding ends both strings together and it matches.
TEST(DriveTable, IdentifyLastMatchingRowWins) {
    const IdentifyCase cases[] = {
        {Reply("YAMAHA  CDR400          1.0g"), 16, "exact model"},
        {Reply("yamaha  cdr400          1.0g"), 16, "lower case"},
        {Reply("SONY    CD-ROM CDU5211  1.8 "), 5, "vendor row only"},
        {Reply("SONY    CD-R   CDU926S  1.1 "), 15, "model overrides vendor"},
        {Reply("SAMSUNG CD-R/RW SW-999X 1.0 "), 25, "12-character prefix row"},
        {Reply("SAMSUNG CD-R/RW SW-208B 1.0 "), 35, "later model row overrides prefix"},
        {Reply("HP      CD-Writer+ 9200 1.0 "), 48, "HP model"},
        {Reply("HP      SureStore 4020i 1.0 "), 9, "HP vendor row"},
        {Reply("PHILIPS CDD2600         1.07"), 14, "product-field row"},
        {Reply("IMS     CDD522/10       1.0 "), 22, "vendor, product field, then model"},
        {Reply("KODAK   PCD 225         1.0 "), 4, "id 4"},
        {Reply("PLEXTOR CD-R   PX-R412C 1.0 "), 38, "'?' is an ordinary character"},
        {Reply("PLEXTOR CD-R   PX-W8220T1.02"), 50, "Plextor"},
        {Reply("NEC,DVD-ROM DVR1700A    1.00"), 999, "21 characters: field goes on"},
        {Reply("NEC,DVD-ROM DVR1700A", '\0'), 31, "21 characters: field ends"},
        {Reply("MITSUMI CR-2600TE       1.0 "), 21, "ATAPI recorder family"},
        {Reply("QUILLORYVIRTUAL WRITER  1.0 "), 999, "not in the table"},
        {Reply("SONY\xC4   CD-R   CDU926S 1.1 "), 5, "0x80+ byte after the vendor"},
        {Reply("S\xCFNY    CD-R   CDU926S 1.1 "), 999, "0x80+ byte is no letter"},
        {Reply(""), 999, "empty text"},
    };
    for (const IdentifyCase& c : cases)
        EXPECT_EQ(DriveTable::Identify(reinterpret_cast<const unsigned char*>(c.reply.data())), c.id)
            << c.what;
}

TEST(DriveTable, IdentifyStopsAtByte36) {
    // A reply without a NUL at byte 36 still ends its text there.
    std::string r = Reply("NEC,DVD-ROM DVR1700A", '\0');
    r[36] = 'X';
    // The 20 characters fill bytes 8 to 27, so a NUL at byte 28 ends the field where the row's
    // text ends.
    r[20 + 8] = 0;
    EXPECT_EQ(DriveTable::Identify(reinterpret_cast<const unsigned char*>(r.data())), 31);
    // This text fills all 28 bytes, so no NUL lies between it and the Z; the length alone has to
    // end it.
    std::string full = Reply("TEAC    CD-R55S         1.0E");
    full[36] = 'Z';
    EXPECT_EQ(DriveTable::Identify(reinterpret_cast<const unsigned char*>(full.data())), 30);
}

} // namespace
