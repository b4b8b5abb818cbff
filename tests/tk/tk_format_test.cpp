/*
 * Checks printf-like formatting in three forms: literal formats checked by the compiler, formats
 * known only at run time, and formats fetched by number from a string table. A mismatch in the
 * first form must stop compilation, so one test writes small programs and runs the compiler on
 * them; in the other two it must give an error text. The string source is global, and the test
 * that sets it also resets it.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/tk/tk_format.h"

namespace {

TEST(TkFormat, LiteralFormatsMatchPrintf) {
  const std::int32_t size = 9;
  const std::uint32_t u32 = 4000000000u;
  const long long big = 1LL << 40;
  EXPECT_EQ(tk::Format("%li MByte", size), "9 MByte");
  EXPECT_EQ(tk::Format("%i min %i sec", 1, 0), "1 min 0 sec");
  EXPECT_EQ(tk::Format("DLG%07li", 10206), "DLG0010206");
  // The width of 9 pads 1234 with five spaces, and the zero flag turns 1 and 2 into 01 and 02.
  EXPECT_EQ(tk::Format("%s\t% 9li\t%02u.%02u.%04u", "a.txt", 1234, 1u, 2u, 2024u), "a.txt\t     1234\t01.02.2024");
  EXPECT_EQ(tk::Format("%lu", u32), "4000000000");
  EXPECT_EQ(tk::Format("%lld", big), "1099511627776");
  EXPECT_EQ(tk::Format("%02x %X", 10, 255u), "0a FF");
  EXPECT_EQ(tk::Format("%-5s|%5s|%.2s", "ab", "cd", "xyz"), "ab   |   cd|xy");
  EXPECT_EQ(tk::Format("%c%c", 'o', 'k'), "ok");
  // 99.25 is exact in binary and lies midway between two results; the tie goes to the even digit,
  // hence 99.2.
  EXPECT_EQ(tk::Format("%.1f%%", 99.25), "99.2%");
  // Each star takes its width from the arguments: 4 for the 7, then 3 for the 1, which the minus
  // sets to the left.
  EXPECT_EQ(tk::Format("%*d|%-*d|", 4, 7, 3, 1), "   7|1  |");
  EXPECT_EQ(tk::Format("%s", std::string("std")), "std");
  EXPECT_EQ(tk::Format("no args"), "no args");
}

TEST(TkFormat, IntegersKeepTheirOwnWidth) {
  // A negative 32-bit value under a "long" conversion shows as the 32-bit
  // number, as it did where long had 32 bits.
  const std::int32_t minus1 = -1;
  EXPECT_EQ(tk::Format("%lx", minus1), "ffffffff");
  EXPECT_EQ(tk::Format("%lu", minus1), "4294967295");
  // The argument's own 16 bits count, not the promoted int: 65536 - 2 = 65534.
  EXPECT_EQ(tk::Format("%u", static_cast<std::int16_t>(-2)), "65534");
  EXPECT_EQ(tk::Format("%d", 0xFFFFFFFFu), "-1");
  // The h keeps the low 16 bits: 70000 - 65536 = 4464. In the same way hh below leaves 257 - 256 =
  // 1.
  EXPECT_EQ(tk::Format("%hd", 70000), "4464");
  EXPECT_EQ(tk::Format("%hhu", 257), "1");
  EXPECT_EQ(tk::Format("%ld", LLONG_MIN), "-9223372036854775808");
}

TEST(TkFormat, NullTextAndEmbeddedZeros) {
  const char* none = nullptr;
  EXPECT_EQ(tk::Format("[%s]", none), "[(null)]");
  // The lengths are given because a string built from the bare literal would end at the embedded
  // zero.
  EXPECT_EQ(tk::Format("[%s]", std::string("a\0b", 3)), std::string("[a\0b]", 5));
}

TEST(TkFormat, RuntimeMismatchesGiveAnErrorText) {
  struct Case {
    std::string fmt;
    std::string expectedPart;
  };
  const std::vector<Case> cases = {
      {"%s", "argument 1 is a signed integer but %s"},
      {"%d %d", "too few arguments"},
      {"%d", ""},  // fine
      {"x", "too many arguments"},
      {"%f", "argument 1 is a signed integer but %f"},
      {"%n", "unknown conversion %n"},
      {"50%", "unfinished conversion"},
      {"%*d", "too few arguments"},
  };
  for (const Case& c : cases) {
    // Each format gets the same single argument 5; an empty expected part marks the one that fits.
    const std::string out = tk::FormatRuntime(c.fmt, 5);
    if (c.expectedPart.empty()) {
      EXPECT_EQ(out, "5") << c.fmt;
    } else {
      // Searching backwards from position 0 can match only at the start, so this asks whether the
      // text begins with the marker.
      EXPECT_EQ(out.rfind("<format error", 0), 0u) << c.fmt << " -> " << out;
      EXPECT_NE(out.find(c.expectedPart), std::string::npos) << c.fmt << " -> " << out;
      EXPECT_NE(out.find(c.fmt), std::string::npos) << "names the format: " << out;
    }
  }
  EXPECT_EQ(tk::FormatRuntime("%s", 1.5).rfind("<format error", 0), 0u);
  EXPECT_EQ(tk::FormatRuntime("%d", "text").rfind("<format error", 0), 0u);
  EXPECT_EQ(tk::FormatRuntime("%p", 3).rfind("<format error", 0), 0u);
}

const char* Table(int id) {
  switch (id) {
    case 2260: return "%d x Geschw.";
    case 3099: return "Warning: %d Dateien wurden in der Playliste nicht gefunden!";
    case 666: return "%s";
    default: return nullptr;
  }
}

TEST(TkFormat, NumberedFormatsComeFromTheStringTable) {
  tk::SetStringSource(&Table);
  EXPECT_EQ(tk::FormatNumbered(2260, 8), "8 x Geschw.");
  EXPECT_EQ(tk::FormatNumbered(3099, 2), "Warning: 2 Dateien wurden in der Playliste nicht gefunden!");
  // A table text that does not fit its arguments never reads beyond them.
  EXPECT_EQ(tk::FormatNumbered(666, 42).rfind("<format error", 0), 0u);
  EXPECT_EQ(tk::LoadString(1), "<string 1>");
  // Puts the global source back, after which even the known id 2260 gives the placeholder.
  tk::SetStringSource(nullptr);
  EXPECT_EQ(tk::LoadString(2260), "<string 2260>");
}

// Runs the compiler on a small program; true when it compiles.
bool Compiles(const std::string& body) {
  const std::string dir = ::testing::TempDir();
  const std::string src = dir + "tk_format_probe.cpp";
  // The unnamed stream is closed at the end of this statement, so the file is complete before the
  // compiler reads it.
  std::ofstream(src) << "#include \"platform/tk/tk_format.h\"\nint main() { " << body << " }\n";
  const std::string inc = std::string("-I") + TK_SOURCE_DIR;
  pid_t pid = fork();
  if (pid == 0) {
    execlp(TK_CXX, TK_CXX, "-std=c++20", "-fsyntax-only", inc.c_str(), src.c_str(), static_cast<char*>(nullptr));
    // Reached only when the compiler could not be started. _exit leaves out the exit handlers and
    // buffers copied from the parent process.
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

TEST(TkFormat, LiteralMismatchesDoNotCompile) {
  // Shows that the compiler and the include path work. Without it the false results below could
  // come from a failed start, which also counts as not compiling.
  EXPECT_TRUE(Compiles("(void)tk::Format(\"%li %s\", 5, \"x\");"));
  EXPECT_FALSE(Compiles("(void)tk::Format(\"%s\", 5);"));
  EXPECT_FALSE(Compiles("(void)tk::Format(\"%d\", \"five\");"));
  EXPECT_FALSE(Compiles("(void)tk::Format(\"%d %d\", 5);"));
  EXPECT_FALSE(Compiles("(void)tk::Format(\"%d\", 5, 6);"));
  EXPECT_FALSE(Compiles("(void)tk::Format(\"%f\", 5);"));
}

}  // namespace
