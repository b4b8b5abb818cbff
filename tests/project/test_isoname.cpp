// ISO names: the character table, the name rules of the five modes on UTF-8
// names, the 8.3 test and the unique-name pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "project/filenode.h"
#include "project/iso_filename.h"
#include "project/isotrack.h"
#include "project/prj_text.h"

namespace {

TEST(CharacterTable, FoldsLettersAndCodePageCharacters) {
  CharacterConversionTable t;
  struct {
    int code;
    int expect;
  } cases[] = {{0, 0},       {'a', 'A'}, {'z', 'Z'}, {'Z', 'Z'}, {'-', '_'}, {131, 'A'}, {196, 'A'},
               {224, 'O'},  // code page 850 wins over Latin-1 a-grave
               {233, 'U'}, {200, 'E'}, {214, 'I'}, {246, 'O'}, {252, 'U'}, {255, 255}, {'.', '.'}};
  for (auto c : cases) EXPECT_EQ(t.Map(static_cast<unsigned char>(c.code)), c.expect) << c.code;
  int changed = 0;
  for (int c = 0; c < 256; ++c)
    if (t.Map(static_cast<unsigned char>(c)) != c) ++changed;
  // 26 letters, the hyphen, and 14 + 10 + 12 + 13 + 16 accented codes.
  EXPECT_EQ(changed, 26 + 1 + 14 + 10 + 12 + 13 + 16);
}

struct RuleCase {
  const char* longName;  // UTF-8
  int mode;
  bool dir;
  const char* iso;  // expected 8-bit ISO name
};

class NameRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(NameRule, GivesTheIsoName) {
  const RuleCase& c = GetParam();
  CharacterConversionTable table;
  ISO_Filename n;
  n.SetName(c.longName);
  n.ApplyNameRule(c.mode, c.dir, table);
  EXPECT_EQ(n.GetIsoName(), c.iso);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, NameRule,
    ::testing::Values(
        RuleCase{"\xC3\x84rger-Datei.txt", 1, false, "ARGER_DA.TXT"},  // UTF-8 Ä
        RuleCase{"\xC3\x84rger-Datei.txt", 5, false, "ARGER_DA.TXT"},
        RuleCase{"DATA.OLD", 1, true, "DATA"}, RuleCase{"DATA.OLD", 2, true, "DATA"},
        RuleCase{"DATA.OLD", 3, true, "DATA"}, RuleCase{"DATA.OLD", 5, true, "DATA"},
        RuleCase{"DATA.OLD", 4, true, "DATA.OLD"},
        RuleCase{".versteckter Ordner", 1, true, "VERSTECK"}, RuleCase{".versteckter Ordner", 5, true, "VERSTECK"},
        RuleCase{".versteckter Ordner", 3, true, "VERSTECKTERORDNER"},
        RuleCase{".versteckt", 1, false, ".VER"},
        RuleCase{"Verzeichnisname.text", 2, false, "VRZCHNSN.TXT"},
        RuleCase{"Verzeichnisname.text", 1, false, "VERZEICH.TEX"},
        RuleCase{"abcdefghijabcdefghijabcdefghijabcdefghij.html", 3, false,
                 "ABCDEFGHIJABCDEFGHIJABCDEFG.HTML"},
        RuleCase{"a long name.txt", 4, false, "a long name.txt"},
        RuleCase{"\xE6\x97\xA5\xE6\x9C\xAC.txt", 1, false, ".TXT"},  // CJK dropped
        RuleCase{"\xE9t\xE9.txt", 1, false, "UTU.TXT"},              // stray bytes read as Latin-1
        RuleCase{"\xF0\x9F\x98\x80x.txt", 5, false, "_X.TXT"},       // non-BMP: "_" in Joliet
        RuleCase{"\xF0\x9F\x98\x80x.txt", 1, false, "X.TXT"},        // dropped from the ISO name
        RuleCase{"   ", 1, false, ""}));

TEST(IsoFilename, UnitsAndLengthLimits) {
  ISO_Filename n;
  n.SetName("\xF0\x9F\x98\x80x.txt");
  ASSERT_EQ(n.GetJolietLength(), 6);
  EXPECT_EQ(n.GetJolietName()[0], u'_');
  EXPECT_EQ(n.GetJolietUtf8(), "_x.txt");

  std::string longName(100, 'n');
  n.SetName(longName);
  EXPECT_EQ(n.GetJolietLength(), 64);
  EXPECT_EQ(n.GetIsoName().size(), 63u);

  n.SetName("\xC3\xA4.txt");  // UTF-8 ä: one unit 0x00E4, one ISO byte 0xE4
  EXPECT_EQ(n.GetJolietName()[0], 0xE4);
  EXPECT_EQ(n.GetIsoName(), "\xE4.txt");
  EXPECT_EQ(n.GetIsoNameUtf8(), "\xC3\xA4.txt");

  ISO_Filename p("/home/u/Dir/Some File.TXT");
  EXPECT_EQ(p.GetSourcePath(), "/home/u/Dir/Some File.TXT");
  EXPECT_EQ(p.GetIsoName(), "Some File.TXT");
  ISO_Filename empty;
  empty.SetFromPath("");
  empty.SetName("");
  EXPECT_EQ(empty.GetJolietLength(), 0);
}

// A name cut to its limit keeps its extension: the name part gives way.
// Names that fit stay as they are; a name without an extension, or with
// one that leaves no room for a name part, is cut at its end.
TEST(IsoFilename, ANameCutToFitKeepsItsExtension) {
  const std::string ae = "\xC3\xA4";  // UTF-8 ä: one unit, one ISO byte
  std::string umlauts;
  for (int i = 0; i < 70; ++i) umlauts += ae;
  struct {
    std::string name;     // UTF-8
    std::string joliet;   // UTF-8 of the Joliet name
    std::string iso;      // 8-bit ISO name before a rule
    std::string mode1;    // ISO name in mode 1 (the numbered player layout)
    std::string mode5;    // ISO name in mode 5
  } cases[] = {
      {"70" + std::string(64, 'X') + ".mp3", "70" + std::string(58, 'X') + ".mp3",
       "70" + std::string(57, 'X') + ".mp3", "70XXXXXX.MP3", "70XXXXXX.MP3"},
      {"Sehr lange Namen " + std::string(60, 'n') + ".mp3", "Sehr lange Namen " + std::string(43, 'n') + ".mp3",
       "Sehr lange Namen " + std::string(42, 'n') + ".mp3", "SEHRLANG.MP3", "SEHRLANG.MP3"},
      {std::string(60, 'a') + ".mp3", std::string(60, 'a') + ".mp3", std::string(59, 'a') + ".mp3",
       "AAAAAAAA.MP3", "AAAAAAAA.MP3"},  // 64 units: the Joliet name as it is
      {std::string(59, 'b') + ".mp3", std::string(59, 'b') + ".mp3", std::string(59, 'b') + ".mp3",
       "BBBBBBBB.MP3", "BBBBBBBB.MP3"},
      {umlauts + ".mp3", prj::CutUtf8(umlauts, 60) + ".mp3", std::string(59, '\xE4') + ".mp3", "AAAAAAAA.MP3",
       "AAAAAAAA.MP3"},
      {std::string(70, 'n'), std::string(64, 'n'), std::string(63, 'n'), "NNNNNNNN", "NNNNNNNN"},
      {"." + std::string(70, 'h'), "." + std::string(63, 'h'), "." + std::string(62, 'h'), ".HHH", ".HHH"},
      {"a." + std::string(70, 'e'), "a." + std::string(62, 'e'), "a." + std::string(61, 'e'), "A.EEE", "A.EEE"},
  };
  CharacterConversionTable table;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ISO_Filename n("/music/" + c.name);
    EXPECT_EQ(n.GetJolietUtf8(), c.joliet);
    EXPECT_EQ(n.GetIsoName(), c.iso);
    EXPECT_EQ(n.RuleName(kNameLevel1, false, table), c.mode1);
    EXPECT_EQ(n.RuleName(kNameJoliet, false, table), c.mode5);
    // Joliet units from a disc, and an ISO name given as such, are cut alike.
    ISO_Filename units;
    const std::vector<uint16_t> all = prj::Utf8ToJolietUnits(c.name, SIZE_MAX);
    units.SetJolietName(all);
    EXPECT_EQ(units.GetJolietUtf8(), c.joliet);
    ISO_Filename iso;
    iso.SetIsoName(c.name);
    EXPECT_EQ(iso.GetIsoName(), c.iso);
  }
}

// The 128 bytes a project file holds for a Joliet name come back as they
// were, units beyond the name's length included, for short and long names,
// through copies and assignments; a new ISO name over an entry without a
// Joliet name keeps those units after the ones it sets.
TEST(IsoFilename, StoredJolietBytesRoundTrip) {
  struct Case {
    int16_t length;
    int tailFrom;  // first unit beyond the name that is not 0; -1 none
    int tailTo;
  } cases[] = {{0, -1, 0}, {5, -1, 0}, {20, -1, 0}, {21, -1, 0}, {64, -1, 0},
               {3, 10, 12}, {0, 63, 64}, {19, 20, 40}, {30, 60, 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.length);
    unsigned char stored[128] = {};
    for (int i = 0; i < c.length; ++i) stored[2 * i + 1] = static_cast<unsigned char>('a' + i % 26);
    for (int i = c.tailFrom; i >= 0 && i < c.tailTo; ++i) {
      stored[2 * i] = 0x01;
      stored[2 * i + 1] = static_cast<unsigned char>(i);
    }
    ISO_Filename loaded;
    loaded.SetJolietBytes(stored, c.length);
    ASSERT_EQ(loaded.GetJolietLength(), c.length);
    auto bytes = loaded.GetJolietBytes();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string(stored, stored + 128));
    ISO_Filename copy(loaded), assigned;
    assigned.SetName(std::string(50, 'z'));
    assigned = loaded;
    EXPECT_TRUE(copy == loaded);
    EXPECT_TRUE(assigned == loaded);
    EXPECT_EQ(assigned.GetJolietBytes(), bytes);
    for (int i = 0; i < c.length; ++i) ASSERT_EQ(copy.GetJolietName()[i], 'a' + i % 26);
    if (c.tailFrom >= 0) {
      // Only the units beyond the length differ: still another name record.
      ISO_Filename clean;
      unsigned char plain[128] = {};
      std::copy(stored, stored + 2 * c.length, plain);
      clean.SetJolietBytes(plain, c.length);
      EXPECT_FALSE(clean == loaded);
      if (c.length == 0) {
        loaded.SetIsoName8("AB");
        auto after = loaded.GetJolietBytes();
        EXPECT_EQ(after[1], 'A');
        EXPECT_EQ(after[3], 'B');
        EXPECT_EQ(std::string(after.begin() + 4, after.end()), std::string(stored + 4, stored + 128));
      }
    }
  }
}

// Joliet forbids control characters and * / : ; ? \ in names: they become
// "_" wherever a Joliet name is made. The mode-1 ISO name comes from the
// text and drops them as before; the mode-5 ISO name follows the Joliet name.
TEST(IsoFilename, JolietNamesHoldNoForbiddenCharacters) {
  CharacterConversionTable table;
  struct {
    const char* text;
    const char* joliet;
    const char* iso1;
    const char* iso5;
  } cases[] = {
      {"what?.txt", "what_.txt", "WHAT.TXT", "WHAT_.TXT"},
      {"a:b*c.txt", "a_b_c.txt", "ABC.TXT", "A_B_C.TXT"},
      {"back\\slash;semi", "back_slash_semi", "BACKSLAS", "BACK_SLA"},
      {"line\nbreak\t.txt", "line_break_.txt", "LINEBREA.TXT", "LINE_BRE.TXT"},
      {"\x01\x1F.dat", "__.dat", ".DAT", "__.DAT"},
      {"tidy name.txt", "tidy name.txt", "TIDYNAME.TXT", "TIDYNAME.TXT"},  // untouched
      {"README.TXT;1", "README.TXT;1", "README.TXT", "README.TXT"},          // a version number stays
      {"x;1y", "x_1y", "X1Y", "X_1Y"},
  };
  for (const auto& c : cases) {
    ISO_Filename n;
    n.SetName(c.text);
    EXPECT_EQ(n.GetJolietUtf8(), c.joliet) << c.text;
    ISO_Filename m1 = n, m5 = n;
    m1.ApplyNameRule(kNameLevel1, false, table);
    m5.ApplyNameRule(kNameJoliet, false, table);
    EXPECT_EQ(m1.GetIsoName(), c.iso1) << c.text;
    EXPECT_EQ(m5.GetIsoName(), c.iso5) << c.text;
  }
  // The other ways a Joliet name is made: from an 8-bit ISO name, from
  // units read off a disc, from a project file written before the mapping.
  ISO_Filename fromIso;
  fromIso.SetIsoName8("A?B");
  EXPECT_EQ(fromIso.GetJolietUtf8(), "A_B");
  const uint16_t units[] = {'d', ':', 'e', ';', '2'};
  ISO_Filename fromDisc;
  fromDisc.SetJolietName(units, 5);
  EXPECT_EQ(fromDisc.GetJolietUtf8(), "d_e;2");
  EXPECT_EQ(fromDisc.GetIsoName(), "d_e;2");
  unsigned char stored[128] = {0, 'o', 0, 'l', 0, 'd', 0, '?', 0, '\n'};
  ISO_Filename loaded;
  loaded.SetJolietBytes(stored, 5);
  EXPECT_EQ(loaded.GetJolietUtf8(), "old__");

  // A folder shown in its own window keeps its path in the tree row.
  FileNode folder;
  folder.Names().SetSourcePath("/home/u/a:b");
  folder.SetJolietName("/home/u/a:b");
  EXPECT_EQ(folder.GetName(), "_home_u_a_b");
  EXPECT_EQ(folder.GetRowText(), "/home/u/a:b");
}

// Texts are cut to a number of characters, never inside one.
TEST(TextCut, KeepsWholeCharacters) {
  const std::string ae = "\xC3\xA4", euro = "\xE2\x82\xAC", smile = "\xF0\x9F\x98\x80";
  struct {
    std::string text;
    size_t chars;
    std::string expect;
  } cases[] = {
      {"abcdef", 3, "abc"},
      {ae + ae + ae, 2, ae + ae},
      {"x" + euro + "y", 2, "x" + euro},
      {smile + smile, 1, smile},
      {std::string(98, 'a') + ae + "b", 99, std::string(98, 'a') + ae},
      {"\xE9t\xE9", 2, "\xE9t"},          // stray bytes count as one character each
      {"a\xE2\x82", 5, "a\xE2\x82"},      // a broken sequence is two stray bytes
      {"", 4, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(prj::CutUtf8(c.text, c.chars), c.expect) << c.text;

  // The data track's texts, the project name and an audio title.
  std::string ninetyNineUmlauts;
  for (int i = 0; i < 120; ++i) ninetyNineUmlauts += ae;
  ISO_Track t;
  t.SetVolumeId(ninetyNineUmlauts);
  EXPECT_EQ(t.GetText(ISO_Track::kVolume).size(), 99u * 2);
  t.LoadText(ISO_Track::kPublisher, std::string(98, 'p') + euro);
  EXPECT_EQ(t.GetText(ISO_Track::kPublisher), std::string(98, 'p') + euro);
  t.SetAutorunProgram(std::string(510, 'q') + euro + euro);
  EXPECT_EQ(t.GetAutorunProgram(), std::string(510, 'q') + euro);
  EXPECT_EQ(t.GetText(ISO_Track::kApplication), std::string(99, 'q'));
  Node_CDProject p;
  p.SetName(std::string(254, 'n') + euro + "z");
  EXPECT_EQ(p.GetName(), std::string(254, 'n') + euro);
}

TEST(IsoFilename, Valid83) {
  struct {
    const char* name;
    bool ok;
  } cases[] = {{"README", true},     {"A_B.C", true},           {".TXT", true},    {"", true},
               {"readme.txt", false}, {"TOOLONGNAME.TXT", false}, {"A.HTML", false}, {"A B.TXT", false}};
  for (auto c : cases) {
    ISO_Filename n;
    n.SetIsoName8(c.name);
    EXPECT_EQ(n.IsValid83(), c.ok) << c.name;
  }
}

std::vector<std::string> Unique(std::vector<isoname::UniqueItem> items, int mode) {
  isoname::MakeUnique(items, mode);
  std::vector<std::string> out;
  for (auto& i : items) out.push_back(i.name);
  return out;
}

TEST(UniqueNames, CountersFollowTheVisitingOrder) {
  EXPECT_EQ(Unique({{false, "REPORT.TXT"}, {false, "report.txt"}}, 1),
            (std::vector<std::string>{"REPORT1.TXT", "report.txt"}));

  std::vector<isoname::UniqueItem> eleven(11, {false, "LONGNAME.DAT"});
  auto names = Unique(eleven, 1);
  EXPECT_EQ(names.front(), "LONGNAM1.DAT");
  EXPECT_EQ(names[8], "LONGNAM9.DAT");
  EXPECT_EQ(names[9], "LONGNA10.DAT");
  EXPECT_EQ(names[10], "LONGNAME.DAT");  // the one visited last keeps it

  // The directory sorts before the file and takes the counter.
  EXPECT_EQ(Unique({{false, "DATA"}, {true, "DATA"}}, 1), (std::vector<std::string>{"DATA", "DATA1"}));

  // A counter already in use is skipped.
  EXPECT_EQ(Unique({{false, "A.TXT"}, {false, "A.TXT"}, {false, "A1.TXT"}}, 1),
            (std::vector<std::string>{"A2.TXT", "A.TXT", "A1.TXT"}));

  // Mode 4 does not cut; mode 3 cuts name part and counter to 30.
  EXPECT_EQ(Unique({{false, "a long name.txt"}, {false, "A LONG NAME.TXT"}}, 4)[0].size() +
                Unique({{false, "a long name.txt"}, {false, "A LONG NAME.TXT"}}, 4)[1].size(),
            15u + 16u);
  std::string part30(30, 'B');
  auto l3 = Unique({{false, part30 + ".X"}, {false, part30 + ".X"}}, 3);
  EXPECT_EQ(l3[0], std::string(29, 'B') + "1.X");
}

TEST(UniqueNames, FullLengthNamesStayWithin63AndTerminate) {
  std::string name63(59, 'Q');
  name63 += ".DAT";
  std::vector<isoname::UniqueItem> items(50, {false, name63});
  auto names = Unique(items, 4);
  std::set<std::string> seen;
  for (auto& n : names) {
    EXPECT_LE(n.size(), 63u);
    seen.insert(prj::Fold(n));
  }
  EXPECT_EQ(seen.size(), 50u);
}

TEST(UniqueNames, EmptyNameFallsBack) {
  CharacterConversionTable t;
  EXPECT_EQ(isoname::EmptyNameFallback("/home/x/   ", t), "_");
  EXPECT_EQ(isoname::EmptyNameFallback("C:\\x", t), "C");
  EXPECT_EQ(isoname::EmptyNameFallback("c:\\x", t), "_");
  EXPECT_EQ(isoname::EmptyNameFallback("", t), "_");
}

// Whole-tree application through the data track.
TEST(UniqueNames, DataTrackAppliesNamesToTheWholeTree) {
  ISO_Track track;
  auto* root = new FileNode();
  track.AddChild(root);
  auto* sub = new FileNode();
  sub->SetName("Sub Dir.old");
  root->AddChildChecked(sub, false);
  for (const char* n : {"Report.txt", "REPORT.TXT.", "   "}) {
    auto* f = new FileNode(std::string("/src/") + n, false, 1);
    sub->AddChild(f);
  }
  track.SetNameMode(1);
  EXPECT_EQ(sub->Names().GetIsoName(), "SUBDIR");  // blanks go, the extension too
  std::vector<std::string> names;
  for (Node* c : sub->GetChildren()) names.emplace_back(static_cast<FileNode*>(c)->Names().GetIsoName());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"REPORT.TXT", "REPORTTX.", "_"}));
  EXPECT_EQ(sub->GetChild(0)->GetName(), static_cast<FileNode*>(sub->GetChild(0))->Names().GetIsoName());
}

// Thousands of clashing names in a few folders, in every mode that cuts:
// the unique names are pinned by a hash of the result, so that a faster pass
// can never hand a project other names than it got before.
std::vector<std::vector<isoname::UniqueItem>> ClashingFolders() {
  std::vector<std::vector<isoname::UniqueItem>> folders;
  // Numbered files whose 8.3 stems collide in runs (file_000123.txt ->
  // FILE_000.TXT), as in a folder of generated data.
  for (int d = 0; d < 3; ++d) {
    std::vector<isoname::UniqueItem> f;
    for (int i = d; i < 6000; i += 3) {
      char name[32];
      std::snprintf(name, sizeof name, "FILE_%06d.TXT", i * 7 % 100000);
      f.push_back({false, std::string(name).substr(0, 8) + ".TXT"});
    }
    folders.push_back(std::move(f));
  }
  // Random short stems, counters already in use, case twins, directories
  // beside files, extensions of every length, and long names.
  uint32_t seed = 4711;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) % n;
  };
  static const char* kExt[] = {"", ".TXT", ".T", ".HTML", ".txt", "."};
  for (int d = 0; d < 4; ++d) {
    std::vector<isoname::UniqueItem> f;
    for (int i = 0; i < 2500; ++i) {
      std::string stem;
      const uint32_t len = 1 + next(d == 3 ? 40 : 9);
      for (uint32_t k = 0; k < len; ++k) stem.push_back("ABab1_"[next(6)]);
      if (next(4) == 0) stem += std::to_string(next(120));
      f.push_back({next(7) == 0, stem + kExt[next(6)]});
    }
    for (int i = 0; i < 1200; ++i) f.push_back({false, "LONGNAME.DAT"});
    for (int i = 0; i < 300; ++i) f.push_back({false, std::string(28 + d, 'L') + ".DATEN"});
    folders.push_back(std::move(f));
  }
  return folders;
}

TEST(UniqueNames, ClashingFoldersKeepTheirNames) {
  struct Case {
    int mode;
    uint64_t hash;  // FNV-1a over every unique name, each ended by a newline
  } cases[] = {{1, 16671619038150727272ull}, {3, 681806515108012693ull}, {4, 5424391489504837313ull}};
  const auto folders = ClashingFolders();
  for (const Case& c : cases) {
    uint64_t h = 1469598103934665603ull;
    size_t total = 0;
    for (auto items : folders) {
      // The pass over names held in one block gives every entry the same name.
      isoname::UniqueNames packed;
      for (const auto& it : items) packed.Add(it.name, it.isDirectory);
      isoname::MakeUnique(packed, c.mode);
      const isoname::NameList packedNames = std::move(packed).Result();
      isoname::MakeUnique(items, c.mode);
      ASSERT_EQ(packedNames.size(), items.size());
      for (size_t i = 0; i < items.size(); ++i) ASSERT_EQ(packedNames[i], items[i].name) << "mode " << c.mode;
      std::set<std::string> seen;
      for (const auto& it : items) {
        seen.insert(prj::Fold(it.name));
        for (unsigned char ch : it.name + "\n") h = (h ^ ch) * 1099511628211ull;
      }
      EXPECT_EQ(seen.size(), items.size()) << "mode " << c.mode;
      total += items.size();
    }
    EXPECT_EQ(total, 3u * 2000u + 4u * 4000u);
    EXPECT_EQ(h, c.hash) << "mode " << c.mode;
  }
}

// A source path comes back as it was set, whatever its form, also from a
// copy, after the folder it shares changed hands, and from the project file.
TEST(SourcePath, ComesBackAsItWasSet) {
  const std::string paths[] = {"/home/anna/Bilder/urlaub.jpg", "/home/anna/Bilder/strand.jpg", "relativ.txt",
                               "/", "/wurzel", "//doppelt//x", "/ende/mit/", "", "/home/anna/Bilder/ä ö.txt",
                               "/home/anna/Bilder/urlaub.jpg"};
  std::vector<ISO_Filename> names;
  for (const std::string& p : paths) {
    ISO_Filename n;
    n.SetSourcePath(p);
    names.push_back(n);
  }
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(names[i].GetSourcePath(), paths[i]);
    EXPECT_EQ(names[i].HasSourcePath(), !paths[i].empty());
    EXPECT_EQ(names[i].GetSourceFront(), paths[i].empty() ? 0 : paths[i][0]);
    const ISO_Filename copy = names[i];
    EXPECT_EQ(copy.GetSourcePath(), paths[i]);
    EXPECT_TRUE(copy == names[i]);
  }
  EXPECT_TRUE(names.front() == names.back());
  EXPECT_FALSE(names[0] == names[1]);
  // A path set anew leaves the others of its folder as they were.
  names[0].SetSourcePath("/anderswo/neu.txt");
  EXPECT_EQ(names[0].GetSourcePath(), "/anderswo/neu.txt");
  EXPECT_EQ(names[1].GetSourcePath(), paths[1]);
  names.erase(names.begin() + 1);
  EXPECT_EQ(names.back().GetSourcePath(), paths[9]);
}

// An entry made from its path keeps that path whatever becomes of its
// names, and however they are copied and stored.
TEST(SourcePath, StaysWhenTheNamesChange) {
  const std::string path = "/daten/Fotos/Sommer am See.jpg";
  const std::vector<uint16_t> joliet = ISO_Filename::JolietNameOf("anders.jpg");
  struct Case {
    const char* name;
    std::function<void(ISO_Filename&)> change;
  } cases[] = {
      {"both names", [](ISO_Filename& n) { n.SetName("Neu.txt"); }},
      {"Joliet name", [&](ISO_Filename& n) { n.SetJolietName(joliet); }},
      {"ISO name", [](ISO_Filename& n) { n.SetIsoName("NEU.TXT"); }},
      {"8-bit ISO name", [](ISO_Filename& n) { n.SetIsoName8("NEU8.TXT"); }},
      {"name rule", [](ISO_Filename& n) { n.ApplyNameRule(kNameLevel1, false, CharacterConversionTable()); }},
      {"stored Joliet bytes",
       [](ISO_Filename& n) {
         unsigned char bytes[128] = {0, 'x', 0, '.', 0, 'y'};
         n.SetJolietBytes(bytes, 3);
       }},
      {"assigned from a copy",
       [](ISO_Filename& n) {
         ISO_Filename copy = n;
         copy.SetName("kopie.jpg");
         n = copy;
       }},
  };
  for (const Case& c : cases) {
    ISO_Filename n(path);
    ISO_Filename before = n;
    c.change(n);
    EXPECT_EQ(n.GetSourcePath(), path) << c.name;
    EXPECT_EQ(before.GetSourcePath(), path) << c.name;
    n.SetName("noch einmal.txt");
    EXPECT_EQ(n.GetSourcePath(), path) << c.name;
  }
  // A name that cannot stand for its source (cut, or with characters Joliet
  // maps) leaves the source as it was.
  for (const std::string& p : {"/a/" + std::string(80, 'x') + ".txt", std::string("/a/wer?.txt"), std::string("/a/b/")}) {
    ISO_Filename n(p);
    EXPECT_EQ(n.GetSourcePath(), p);
    n.SetName("z");
    EXPECT_EQ(n.GetSourcePath(), p);
  }
}

}  // namespace
