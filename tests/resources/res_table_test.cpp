// The resource tables: string table, formats, menu bars, accelerators,
// dialog layouts and images, checked against what the program's code looks
// up by number.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "lib/kt_messages.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_keys.h"
#include "platform/tk/tk_resources.h"
#include "project/prj_text.h"
#include "resources/res.h"

namespace {

using tk::ControlKind;

// One row pairs a string number with the exact text the table must hold for it. The comparison is
// by content, so umlauts, ampersands, tabs and trailing blanks all count.
struct Expected {
  int id;
  const char* text;
};

// The rows are pulled in by the preprocessor between these braces, so the included file may hold
// nothing but initialisers of the form {number, "text"}, separated by commas, and needs at least
// one of them.
constexpr Expected kExpectedStrings[] = {
#include "expected_strings.inc"
};

class ResTableTest : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, not before each one, so the tests share the
  // registered tables and must leave them usable for the next test. Routing messages through the
  // string table is a separate step: the tests that depend on it call InstallStringTable
  // themselves, so that each can also run alone.
  static void SetUpTestSuite() { res::RegisterAll(); }
};

// ---- string table -----------------------------------------------------------

TEST_F(ResTableTest, StringNumbersAreUniqueAndEveryQuotedTextIsThere) {
  // A set refuses a number it already holds and reports that through the second part of insert's
  // result, which is how a duplicate is found without comparing all pairs.
  std::set<int> seen;
  for (const auto& s : res::StringTable()) {
    EXPECT_TRUE(seen.insert(s.id).second) << "number " << s.id << " twice";
    EXPECT_NE(s.text, nullptr);
    // Two ranges are allowed, 20 to 4102 and 30001 upwards. A new string numbered 4103 or 30000
    // fails here even if its number is free.
    EXPECT_TRUE(s.id >= 20 && (s.id <= 4102 || s.id >= 30001)) << s.id << " outside the program's ranges";
  }
  for (const auto& e : kExpectedStrings) {
    const char* text = res::FindString(e.id);
    // ASSERT ends the test at the first missing number, so later rows are not looked at until that
    // one is there. A wrong text is only an EXPECT, and all the wrong ones are listed in one run.
    ASSERT_NE(text, nullptr) << "string " << e.id << " missing";
    EXPECT_STREQ(text, e.text) << "string " << e.id;
  }
  // 19 lies just below the lowest permitted number, while 99999 lies in a permitted range but has
  // no entry. Both must give null, so a lookup may not fall back to a neighbouring string.
  EXPECT_EQ(res::FindString(19), nullptr);
  EXPECT_EQ(res::FindString(99999), nullptr);
}

TEST_F(ResTableTest, GroupsReadByIndexAndPairsChosenByFlagAreComplete) {
  // Name modes 1..4, block sizes, disc types 0..4.
  for (int id : {20, 21, 22, 23, 80, 81, 82, 100, 101, 102, 103, 104}) EXPECT_NE(res::FindString(id), nullptr) << id;
  // First number + flag: 2262/2263, 2264/2265, 3133/3134.
  for (int base : {2262, 2264, 3133}) {
    EXPECT_NE(res::FindString(base), nullptr) << base;
    // The pairs must stay adjacent, because the second text is reached by adding 1 to the first
    // number. Moving 2263 elsewhere would break the choice even though both texts still existed.
    EXPECT_NE(res::FindString(base + 1), nullptr) << base + 1;
  }
  EXPECT_NE(std::string(res::FindString(3133)).find("Fertig!"), std::string::npos);
  EXPECT_NE(std::string(res::FindString(3134)).find("Fertig!"), std::string::npos);
  // Line breaks and the menu tab are real characters, not backslashes.
  EXPECT_EQ(std::string(res::FindString(2010)), "Schliessen\tCTRL-F4");
  EXPECT_NE(std::string(res::FindString(2801)).find('\n'), std::string::npos);
  // Catches a text escaped twice in the table: "\\n" in the source would be stored as a backslash
  // followed by the letter n and shown that way. It also means that no string may contain a
  // backslash for any other purpose.
  for (const auto& s : res::StringTable()) EXPECT_EQ(std::string(s.text).find('\\'), std::string::npos) << s.id;
}

TEST_F(ResTableTest, TableIsTheSourceOfLibraryModelAndToolkitMessages) {
  // Has to come before the lookups below, which expect the library, the project model and the
  // toolkit to answer with this table's texts.
  res::InstallStringTable();
  EXPECT_STREQ(KT_Message(3606), "Funktion wird nicht unterstützt");
  EXPECT_STREQ(KT_Message(3087), "Legen Sie nun eine leere CDR ein");
  EXPECT_EQ(KT_FormatMessage(2804, "-x"), "Fehler in Parameterliste: '-x'");
  // The project model's messages read the same table.
  EXPECT_EQ(prj::MessageText(3769, "A.TXT"), "Eine Datei mit Namen 'A.TXT' existiert bereits!");
  // Called without an argument, the model must hand back the stored text unchanged.
  EXPECT_EQ(prj::MessageText(3133), res::FindString(3133));
  // The toolkit's numbered formats too.
  EXPECT_EQ(tk::LoadString(2009), "Schließen");
  EXPECT_EQ(tk::FormatNumbered(2260, 4), "4 x Geschw.");
  // The arguments fill the text from left to right: 3 becomes the track number, 2352 the block
  // size and the path the file. A translation that reorders the sentence would have to keep this
  // order of conversions.
  EXPECT_EQ(tk::FormatNumbered(2109, 3, 2352, std::string("/tmp/track3.WAV")),
            "Lese Track Nr: 3 mit der Blocksize 2352 in Datei /tmp/track3.WAV");
  // A number the table does not know falls back as before.
  EXPECT_STREQ(KT_Message(4000), "Meldung 4000");
}

// ---- formats ------------------------------------------------------------------

// The argument types each numbered format receives from its callers.
enum class Sig {
  S,        // one text
  I,        // one int
  L,        // one long (32-bit value passed as long)
  IIS,      // int, int, text
  SULUL,    // text, unsigned long, unsigned long
  LLD,      // long, long, double
  SLL,      // text, long, long
};

// Formats one numbered text with sample values. What counts is the C++ type of each argument, not
// its value, since a conversion is checked against the type it receives. A new Sig needs its own
// case here, because the empty result after the switch contains no error mark and would pass the
// check in the caller.
std::string FormatWith(int id, Sig sig) {
  const std::string s = "x";
  switch (sig) {
    case Sig::S: return tk::FormatNumbered(id, s);
    case Sig::I: return tk::FormatNumbered(id, 5);
    // The suffix matters: 5L is a long and 5 an int, and the two kinds are kept apart even where
    // both types have the same size.
    case Sig::L: return tk::FormatNumbered(id, 5L);
    // The first number goes in as a short, so the format has to accept a short in a place that is
    // listed as int.
    case Sig::IIS: return tk::FormatNumbered(id, static_cast<short>(3), 2048, s);
    case Sig::SULUL: return tk::FormatNumbered(id, s, 700000UL, 12UL);
    case Sig::LLD: return tk::FormatNumbered(id, 1024L, 2L, 12.5);
    case Sig::SLL: return tk::FormatNumbered(id, s, 10L, 20L);
  }
  return {};
}

TEST_F(ResTableTest, EveryFormatMatchesTheArgumentsItsCallersPass) {
  res::InstallStringTable();
  // Lists every string that contains a conversion, with the arguments it takes. The map is used in
  // two directions below: its entries must format without an error, and strings absent from it
  // must contain no conversion at all. Adding a placeholder to a text therefore also needs an
  // entry here.
  const std::map<int, Sig> formats = {
      {1100, Sig::S},  {1301, Sig::S},  {2007, Sig::S},     {2042, Sig::S},   {2067, Sig::S},
      {2072, Sig::L},  {2107, Sig::S},  {2109, Sig::IIS},   {2115, Sig::S},   {2260, Sig::I},
      {2261, Sig::I},  {2266, Sig::S},  {2267, Sig::S},     {2268, Sig::S},   {2304, Sig::S},
      {2305, Sig::S},  {2641, Sig::S},  {2642, Sig::S},     {2643, Sig::S},   {2703, Sig::S},
      {2704, Sig::S},  {2746, Sig::S},  {2747, Sig::S},     {2804, Sig::S},   {3099, Sig::I},
      {3107, Sig::S},  {3108, Sig::S},  {3114, Sig::S},     {3129, Sig::SULUL}, {3132, Sig::S},
      {3400, Sig::LLD}, {3611, Sig::SLL}, {3613, Sig::L},  {3768, Sig::S},   {3769, Sig::S},
      {3770, Sig::S},  {4101, Sig::S},
  };
  for (const auto& [id, sig] : formats) {
    ASSERT_NE(res::FindString(id), nullptr) << id;
    const std::string out = FormatWith(id, sig);
    // A mismatch between format and arguments shows up as a marker inside the returned text, so
    // the test searches for the marker and prints the whole result when it finds one.
    EXPECT_EQ(out.find("<format error"), std::string::npos) << id << ": " << out;
  }
  // Every other text is shown as it stands: no conversion in it.
  for (const auto& s : res::StringTable()) {
    if (formats.count(s.id)) continue;
    // Formatting without arguments must reproduce the stored text exactly. A text that gained a
    // conversion without being added to the map would come out different and fail here.
    EXPECT_EQ(tk::FormatNumbered(s.id), s.text) << s.id;
  }
  // Spot checks of the results.
  EXPECT_EQ(tk::FormatNumbered(3400, 4593L, 1L, 0.0), "Größe:   4593 KBytes =  1 min : 0.00 sec");
  EXPECT_EQ(tk::FormatNumbered(3129, std::string("/tmp/x"), 700000UL, 12UL),
            "Im Ordner /tmp/x ist nicht genügend Speicherplatz vorhanden.\n"
            "Benötigt werden 700000 KByte, vorhanden sind 12 KByte");
  // A caller passing the wrong type is caught, not printed as garbage.
  EXPECT_NE(tk::FormatNumbered(2260, std::string("4")).find("<format error"), std::string::npos);
}

// ---- menus and accelerators ------------------------------------------------------

struct FlatItem {
  int id;
  std::string text;
  std::string shortcut;
  char mnemonic;
  bool enabled;
  bool checkable;
};

// Turns the menu tree into a map from command number to item, going through it depth first. The
// menu numbers are appended to menuIds in the order visited, a submenu's number before those
// inside it. Neither output is cleared, so the caller must start with an empty vector and a zero
// counter if it wants the result of one bar alone.
std::map<int, FlatItem> Flatten(const tk::MenuBarDef& bar, std::vector<int>* menuIds, int* duplicates) {
  std::map<int, FlatItem> items;
  // A std::function rather than a plain lambda, because the body calls itself by name for
  // submenus. It captures by reference and is used only while Flatten runs.
  std::function<void(const std::vector<tk::MenuItemDef>&)> walk = [&](const std::vector<tk::MenuItemDef>& list) {
    for (const auto& i : list) {
      if (i.separator) continue;
      // An entry that opens a submenu is not a command. Only its submenuId is recorded, and the
      // entry itself does not appear in the map.
      if (!i.submenu.empty()) {
        menuIds->push_back(i.submenuId);
        walk(i.submenu);
        continue;
      }
      // emplace keeps the first item under a number and refuses the second, so a repeated command
      // raises the counter instead of silently replacing the earlier item.
      if (!items.emplace(i.id, FlatItem{i.id, i.text, i.shortcut, i.mnemonic, i.enabled, i.checkable}).second)
        ++*duplicates;
    }
  };
  for (const auto& m : bar.menus) {
    menuIds->push_back(m.id);
    walk(m.items);
  }
  return items;
}

TEST_F(ResTableTest, MenuBarsHoldTheSameItemsWithTheirOwnMenuIds) {
  const tk::MenuBarDef* main = tk::FindMenuBar(100);
  const tk::MenuBarDef* drives = tk::FindMenuBar(200);
  ASSERT_NE(main, nullptr);
  ASSERT_NE(drives, nullptr);
  std::vector<int> mainMenus, driveMenus;
  int dupMain = 0, dupDrives = 0;
  auto a = Flatten(*main, &mainMenus, &dupMain);
  auto b = Flatten(*drives, &driveMenus, &dupDrives);
  // With no duplicates the size of each map equals the number of commands in its bar, which the
  // size comparison further down depends on.
  EXPECT_EQ(dupMain, 0);
  EXPECT_EQ(dupDrives, 0);
  // Eight numbers stand against the seven titles checked below, because Flatten also records the
  // number of a submenu. The order is that of the walk, which is why 305 comes after 307.
  EXPECT_EQ(mainMenus, (std::vector<int>{301, 302, 303, 304, 306, 307, 305, 308}));
  EXPECT_EQ(driveMenus, (std::vector<int>{201, 202, 203, 204, 206, 207, 205, 208}));
  std::vector<std::string> titles;
  for (const auto& m : main->menus) titles.push_back(m.text);
  EXPECT_EQ(titles, (std::vector<std::string>{"Projekt", "Bearbeiten", "Generieren", "Werkzeuge", "Ansicht",
                                              "Fenster", "Hilfe"}));
  // Equal sizes, together with finding each command of the first bar in the second, prove that
  // both hold the same set. Without the size check, extra commands in the second bar would go
  // unnoticed.
  ASSERT_EQ(a.size(), b.size());
  for (const auto& [id, item] : a) {
    ASSERT_TRUE(b.count(id)) << id;
    const auto& other = b.at(id);
    // One spelling, one mnemonic and one check state for each command.
    EXPECT_EQ(item.text, other.text) << id;
    EXPECT_EQ(item.shortcut, other.shortcut) << id;
    EXPECT_EQ(item.mnemonic, other.mnemonic) << id;
    // The enabled state is deliberately left out of this comparison, because the two bars store
    // different ones. The next test checks it for each bar.
    EXPECT_EQ(item.checkable, other.checkable) << id;
  }
}

TEST_F(ResTableTest, MenuItemsTextsAndStoredStates) {
  std::vector<int> menus;
  int dup = 0;
  // The menu numbers and the duplicate count are collected only because Flatten asks for them.
  // Both calls share the same variables, and this test does not read them.
  const auto main = Flatten(*tk::FindMenuBar(100), &menus, &dup);
  const auto drives = Flatten(*tk::FindMenuBar(200), &menus, &dup);
  struct Row {
    int id;
    const char* text;
    const char* shortcut;
    // The stored state in bar 100 only. The state in bar 200 follows from the set offInDrives
    // below.
    bool enabledInMain;
    bool checkable;
  };
  const Row rows[] = {
      {32001, "Neu", "Strg+N", true, false},
      {32002, "Öffnen...", "Strg+O", false, false},
      {171, "Anhängen...", "", false, false},
      {178, "MP3-Playliste importieren...", "", true, false},
      {175, "Speichern", "Strg+S", false, false},
      {32005, "Speichern unter...", "", false, false},
      {32003, "Schließen", "", false, false},
      {32007, "Druckereinrichtung...", "", false, false},
      {32008, "Drucken...", "Strg+D", false, false},
      {32009, "Ende", "Alt+X", false, false},
      {123, "ISO-Track einfügen", "", false, false},
      {122, "Audio-Track einfügen ...", "", false, false},
      {125, "Externes Image einfügen...", "", false, false},
      {121, "Leeres Unterverzeichnis einfügen ...", "", false, false},
      {126, "Datei einfügen ...", "EINFG", false, false},
      {130, "MP3-Playliste einfügen...", "", false, false},
      {127, "Umbenennen ...", "Strg+U", false, false},
      {129, "Alles markieren", "Strg+A", false, false},
      {124, "Entfernen", "ENTF", false, false},
      {152, "CD schreiben...", "", false, false},
      {153, "CD fixieren...", "", false, false},
      {151, "Image erzeugen...", "", false, false},
      {161, "Einstellungen...", "", false, false},
      {166, "CD-Spieler", "", true, false},
      {162, "Disk-Info", "", false, false},
      {145, "Werkzeugleiste", "", true, true},
      {146, "Statuszeile", "", true, true},
      {181, "Name", "", false, true},
      {182, "Größe", "", false, true},
      {183, "Datum", "", false, true},
      {185, "Extension", "", false, true},
      {186, "Zoom", "", false, false},
      {142, "Vorlagenfenster", "", false, false},
      {144, "Laufwerke", "", false, true},
      {143, "Gerätestatus", "", false, false},
      {32462, "Inhalt", "", true, false},
      {32453, "Aktives Fenster", "", true, false},
      {172, "Über dieses Programm...", "", true, false},
  };
  // Makes the rows a complete list: a command added to the menu bar without a row here fails the
  // test, although the loop below would not notice it.
  EXPECT_EQ(main.size(), std::size(rows));
  // In bar 200 everything is enabled except these commands. For example, 175 is disabled in bar
  // 100 but enabled in bar 200, while 152 is disabled in both.
  const std::set<int> offInDrives = {152, 151, 162, 181, 182, 183, 185};
  for (const auto& r : rows) {
    // Stops before the calls to at(), which would throw for a number that the map does not hold.
    ASSERT_TRUE(main.count(r.id)) << r.id;
    EXPECT_EQ(main.at(r.id).text, r.text) << r.id;
    EXPECT_EQ(main.at(r.id).shortcut, r.shortcut) << r.id;
    EXPECT_EQ(main.at(r.id).enabled, r.enabledInMain) << r.id;
    EXPECT_EQ(main.at(r.id).checkable, r.checkable) << r.id;
    EXPECT_EQ(drives.at(r.id).enabled, !offInDrives.count(r.id)) << r.id;
  }
  // Every command that the update-menus handlers enable, check or disable is
  // an item of the menu bar.
  for (int id : {32001, 171, 32002, 178, 32007, 32009, 172, 153, 142, 144, 143, 166, 161, 145, 146, 175, 152,
                 32008, 32005, 123, 122, 125, 151, 162, 32003, 181, 182, 183, 185, 186, 124, 121, 126, 127,
                 129, 130}) {
    EXPECT_TRUE(main.count(id)) << id;
  }
  // The main tool bar's commands reach the same handlers: each is a menu
  // item, except the file manager (165, Ctrl+F) and the about button (32010,
  // handled like 172).
  for (int id : {32001, 32002, 171, 178, 175, 32008, 144, 143, 152, 153, 166}) EXPECT_TRUE(main.count(id)) << id;
  // Selects the table that FindAccelerator searches, so it must come before the lookup.
  tk::UseAccelerators(9001);
  EXPECT_EQ(tk::FindAccelerator('F', true, false, false), 165);
}

TEST_F(ResTableTest, AcceleratorTable9001) {
  // Selected again here so that the test does not depend on another one having run first.
  tk::UseAccelerators(9001);
  struct Row {
    int key;
    bool control;
    bool alt;
    int command;
  };
  // 165 and 32028 are not items of the menu bars, so the menu tests cannot notice if these two
  // keys are lost.
  const Row rows[] = {
      {'N', true, false, 32001}, {'O', true, false, 32002}, {'S', true, false, 175},
      {'D', true, false, 32008}, {'X', false, true, 32009}, {tk::key::kInsert, false, false, 126},
      {'U', true, false, 127},   {'A', true, false, 129},   {tk::key::kDelete, false, false, 124},
      {'F', true, false, 165},   {'C', true, false, 32028},
  };
  for (const auto& r : rows) EXPECT_EQ(tk::FindAccelerator(r.key, r.control, r.alt, false), r.command) << r.command;
  // 0 means that no command is bound. A plain N must stay free, or typing the letter would start a
  // new project.
  EXPECT_EQ(tk::FindAccelerator('N', false, false, false), 0);
  // The modifiers have to match exactly: X is bound with Alt, so Ctrl+X must find nothing.
  EXPECT_EQ(tk::FindAccelerator('X', true, false, false), 0);
}

// ---- dialog layouts ------------------------------------------------------------------

struct Ctl {
  // The number by which the control is looked up within its dialog. The same number may occur in
  // several dialogs, as 510 and 310 do.
  int id;
  ControlKind kind;
  const char* text;  // null: not checked (filled in by the code)
};

// What one dialog must contain at least. The layout may hold more controls than are listed, since
// nothing compares the counts.
struct DialogExpectation {
  int id;
  const char* title;
  std::vector<Ctl> controls;
  std::vector<const char*> labels;  // fixed texts beside the controls
};

// These short names keep the table below readable, with one control to a line. Kinds without a
// short name, such as Table, are written out in full.
constexpr auto T = ControlKind::Text;
constexpr auto E = ControlKind::Edit;
constexpr auto B = ControlKind::PushButton;
constexpr auto C = ControlKind::CheckBox;
constexpr auto R = ControlKind::RadioButton;
constexpr auto LB = ControlKind::ListBox;
constexpr auto LBN = ControlKind::ListButton;

// The controls each dialog's code looks up, with the kinds and texts its
// code and help name.
const std::vector<DialogExpectation>& Expectations() {
  // Built at the first call and kept until the program ends, so the returned reference stays
  // valid. Titles and texts are compared exactly: the ampersand that marks a mnemonic is part of
  // the text, as in "A&udio", and so is the trailing blank in some titles.
  static const std::vector<DialogExpectation> expectations = {
      {102,
       "Optionen zum ISO-Track ",
       {{175, R, "ISO Level &1"},
        {185, R, "ISO Level &3"},
        {195, R, "&Joliet"},
        {190, R, "&Keine Anpassung"},
        {125, C, "&Archiv-Bit löschen beim Beschreiben der CD"},
        {135, C, "Nur Dateien mit gesetztem Archiv-Bit übernehmen"},
        {115, E, nullptr},
        {1003, R, "&CD-ROM (Mode 1)"},
        {1004, R, "&XA-Track (Mode 2)"},
        {160, E, nullptr},
        {165, E, nullptr},
        {155, B, "&Image erzeugen..."},
        {170, B, "&Volume Descriptor"},
        {510, B, nullptr},
        {310, B, nullptr},
        {561, B, nullptr}},
       {"Schachtelungstiefe:", "Auto&start-Anwendung:", "&CD-Symbol:"}},
      {201,
       "Information zum Projekt",
       {{220, E, nullptr},
        {230, LB, nullptr},
        {405, B, "&Höher"},
        {415, B, "&Tiefer"},
        {240, T, nullptr},
        {250, T, nullptr},
        {260, T, nullptr},
        {510, B, nullptr},
        {310, B, nullptr},
        {561, B, nullptr}},
       {"Name:", "Frames", "Summe:", "Pregap:", "Gesamtbedarf:"}},
      {301,
       "Track lesen",
       {{370, T, nullptr},
        {340, E, nullptr},
        {360, B, nullptr},
        {350, LBN, nullptr},
        {330, T, nullptr},
        {305, B, "&Wiedergabe"},
        {380, T, "bereits gelesen:"},
        {375, T, nullptr},
        {510, B, "&Lesen"},
        {310, B, nullptr},
        {561, B, nullptr}},
       {}},
      {501,
       "Datei-Information",
       {{220, E, nullptr},
        {520, E, nullptr},
        {540, E, nullptr},
        {530, E, nullptr},
        {560, C, "&Versteckte Datei"},
        {160, C, "&Autostart-Anwendung"},
        {165, C, "&CD-Symboldatei"},
        {510, B, nullptr},
        {310, B, nullptr},
        {561, B, nullptr}},
       {"&Name:", "Original&pfad:", "&letzte Änderung:", "&Größe:"}},
      {602,
       "Audio Image",
       {{220, E, nullptr},
        {520, E, nullptr},
        {360, B, "..."},
        {305, B, "&Wiedergabe"},
        {610, T, nullptr},
        {510, B, nullptr},
        {310, B, nullptr},
        {561, B, nullptr}},
       {"&Name:", "&Pfad:"}},
      {701,
       "Systemeinstellungen",
       {{520, E, nullptr},
        {742, B, nullptr},
        {120, E, nullptr},
        {710, E, nullptr},
        {720, C, nullptr},
        {725, C, nullptr},
        {741, C, nullptr},
        {730, LBN, nullptr},
        {510, B, nullptr},
        {310, B, nullptr},
        {561, B, nullptr}},
       {}},
      {950,
       "Image für ISO-Track erzeugen ",
       {{340, E, nullptr},
        {360, B, "..."},
        {220, T, nullptr},
        {375, T, "0 %"},
        {510, B, "&Schreiben"},
        {310, B, "&Abbrechen"},
        {561, B, nullptr},
        {210, C, "Aktuelle CD &erweitern"}},
       {"&Datei:"}},
      {1001,
       "Externes Image",
       {{520, E, nullptr},
        {360, B, "..."},
        {1005, R, "&CD-ROM"},
        {1006, R, "A&udio"},
        {1003, R, "Mode &1"},
        {1004, R, "Mode &2"},
        {1007, R, "&Form 1"},
        {1008, R, "Fo&rm 2"},
        {350, LBN, nullptr},
        {510, B, nullptr},
        {310, B, nullptr},
        {561, B, nullptr}},
       {"&Pfad:", "Datenformat:", "Trackmode:", "Trackform:", "&Blockgröße:"}},
      {1102,
       "CD schreiben ",
       {{730, T, nullptr},
        {480, C, "&Testmodus"},
        {410, LBN, nullptr},
        {1130, E, "1"},
        {1115, C, "&Fixieren"},
        {210, C, "&Multisession"},
        {1125, C, "&Verifizieren"},
        {1147, C, "&Disk at once"},
        {1135, R, "&On the Fly"},
        {1140, R, "&Image"},
        {340, E, nullptr},
        {360, B, "..."},
        {220, T, nullptr},
        {375, T, nullptr},
        {510, B, "&Schreiben"},
        {310, B, "&Abbrechen"},
        {561, B, "&Hilfe"}},
       {"&Kopien:"}},
      {1206,
       "ISO 9660 Volume Descriptor",
       {{850, E, nullptr},
        {851, E, nullptr},
        {852, E, nullptr},
        {853, E, nullptr},
        {854, E, nullptr},
        {855, E, nullptr},
        {856, E, nullptr},
        {857, E, nullptr},
        {858, E, nullptr},
        {859, E, nullptr},
        {510, B, nullptr},
        {310, B, nullptr},
        {561, B, nullptr}},
       {"&Herausgeber:", "P&rogramm:", "App&lication:", "&Label:", "&Copyright:", "&Bibliography:",
        "&Zusammenfassung:", "&Erstellt:", "&Geändert am:", "&Letzter Zugriff:"}},
      {1601,
       "CD fixieren",
       {{1610, LBN, nullptr},
        {210, C, "&Multisession"},
        {1620, T, nullptr},
        {510, B, "&Fixieren"},
        {310, B, "&Abbrechen"},
        {561, B, "&Hilfe"}},
       {"&TOC-Typ:"}},
      {1750, "Session zurücklesen ", {{1, B, "&Lesen"}, {1751, T, nullptr}, {1752, LB, nullptr}, {310, B, nullptr}}, {}},
      {1800,
       "Trackliste lesen",
       {{1805, T, nullptr},
        {520, E, nullptr},
        {370, T, nullptr},
        {340, T, nullptr},
        {375, T, nullptr},
        {510, B, "&Lesen"},
        {310, B, nullptr}},
       {}},
      {2000,
       "CD löschen",
       {{2001, R, "ganze CD löschen"},
        {2002, R, "letzte Session löschen"},
        {2003, R, "letzten Track löschen"},
        {2004, T, nullptr},
        {1, B, "&OK"},
        {2, B, "&Abbrechen"}},
       {"Option:"}},
      {2100,
       "Kopie einer CD anfertigen",
       {{2101, T, nullptr},
        {2102, T, nullptr},
        {2103, E, nullptr},
        {9, B, "..."},
        {2104, T, nullptr},
        {510, B, "&Start"},
        {310, B, "&Abbrechen"},
        {561, B, "&Hilfe"}},
       {"CD Label:", "Länge:", "Image-Datei:"}},
      {2105,
       "Audio-CD Kopie erstellen",
       {{2106, T, nullptr},
        {2107, T, nullptr},
        {2108, E, nullptr},
        {9, B, nullptr},
        {2110, T, nullptr},
        {2109, T, nullptr},
        {510, B, "&Start"},
        {310, B, "&Abbrechen"},
        {561, B, "&Hilfe"}},
       {"Trackliste:", "Länge:", "Verzeichnis:", "Aktueller Track:"}},
      {2200,
       "CD-ROM Projekt erstellen",
       {{2201, E, nullptr},
        {2202, E, nullptr},
        {2207, B, nullptr},
        {2212, E, nullptr},
        {2211, B, nullptr},
        {2203, R, "Joliet"},
        {2204, R, "ISO9660 - Level 1"},
        {2205, R, "ISO9660 - Level 3"},
        {2206, R, "Ohne Anpassung"},
        {2208, T, nullptr},
        {2209, T, nullptr},
        {510, B, "&Erstellen"},
        {310, B, "&Abbrechen"},
        {561, B, "&Hilfe"}},
       {"CD Name/Label:", "Verzeichnis:", "Image-Datei:"}},
      {2300,
       "Neues Projekt erstellen",
       {{2301, B, "&Leeres Projekt"},
        {2307, B, "&Audio-CD"},
        {2302, B, "&Daten-CD"},
        {2303, B, "&CD-Kopie"},
        {2308, B, "Audio-CD &Kopie"},
        {2306, B, "&MP3-Playliste importieren"},
        {310, B, "&Abbrechen"},
        {561, B, "&Hilfe"}},
       {}},
      {801,
       "CD Übersicht",
       {{160, B, "Schließen"},
        {831, ControlKind::Table, nullptr},
        {841, B, "Track-Info"},
        {425, B, "Track lesen..."},
        {840, B, "Drucken"},
        {834, T, nullptr},
        {832, T, nullptr},
        {833, T, "Letzte Session ist unfinished!"},
        {842, T, nullptr},
        {843, T, nullptr},
        {844, T, nullptr}},
       {"Anzahl Sessions:", "Anzahl Tracks:", "Trackübersicht:", "belegter Platz:", "freier Platz:", "min:sec",
        "MByte", "ca."}},
  };
  return expectations;
}

TEST_F(ResTableTest, EveryDialogHasTheControlsItsCodeLooksUp) {
  for (const auto& want : Expectations()) {
    SCOPED_TRACE("dialog " + std::to_string(want.id));
    const tk::DialogDef* d = tk::FindDialogResource(want.id);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->title, want.title);
    for (const auto& c : want.controls) {
      const tk::ControlDef* def = tk::FindControlDef(want.id, c.id);
      // Ends the test when a control is missing, because the checks below read through the
      // pointer.
      ASSERT_NE(def, nullptr) << "control " << c.id;
      EXPECT_EQ(def->kind, c.kind) << "control " << c.id;
      // A null text means that only the presence and kind of the control are checked.
      if (c.text) {
        EXPECT_EQ(def->text, c.text) << "control " << c.id;
      }
    }
    for (const char* label : want.labels) {
      bool found = false;
      // A label is found by its text alone. Its number and kind are not looked at, so fixed texts
      // need no number of their own to be checked.
      for (const auto& c : d->controls) found |= c.text == label;
      EXPECT_TRUE(found) << "label " << label;
    }
  }
}

TEST_F(ResTableTest, StoredControlStates) {
  // Reads straight through the result of the lookup, so it may only be asked for controls that
  // exist. Each pair used below is also listed in Expectations, where a missing one is reported by
  // name.
  auto flags = [](int dlg, int id) { return tk::FindControlDef(dlg, id)->flags; };
  EXPECT_TRUE(flags(801, 841) & tk::ctl::kDisabled);   // Track-Info, disabled at first
  EXPECT_TRUE(flags(801, 425) & tk::ctl::kDisabled);   // Track lesen...
  EXPECT_TRUE(flags(801, 833) & tk::ctl::kHidden);     // the unfinished note
  EXPECT_TRUE(flags(301, 305) & tk::ctl::kDisabled);   // Wiedergabe until a WAV file was read
  EXPECT_TRUE(flags(301, 380) & tk::ctl::kHidden);
  EXPECT_TRUE(flags(2200, 510) & tk::ctl::kDisabled);  // until a folder is chosen
  EXPECT_TRUE(flags(1206, 857) & tk::ctl::kReadOnly);  // dates are shown only
  EXPECT_TRUE(flags(1206, 858) & tk::ctl::kReadOnly);
  EXPECT_TRUE(flags(1206, 859) & tk::ctl::kReadOnly);
  // The counterpart to the three dates: an ordinary field of the same dialog must stay editable,
  // so marking the whole dialog read-only would fail.
  EXPECT_FALSE(flags(1206, 850) & tk::ctl::kReadOnly);
  // The name-mode group of DlgIso also names 180, which its layout does not
  // hold; the dialog reads a missing control as not checked.
  EXPECT_EQ(tk::FindControlDef(102, 180), nullptr);
}

TEST_F(ResTableTest, LayoutsAreTidy) {
  std::set<int> ids;
  for (const auto& want : Expectations()) ids.insert(want.id);
  // The set drops repeated numbers, so it is smaller than the list if a dialog was entered twice.
  EXPECT_EQ(ids.size(), Expectations().size()) << "a dialog id twice";
  for (int id : ids) {
    SCOPED_TRACE("dialog " + std::to_string(id));
    const tk::DialogDef* d = tk::FindDialogResource(id);
    ASSERT_NE(d, nullptr);
    // With the origin at 0, the right and bottom edges are also the width and height, which the
    // margin checks below rely on.
    EXPECT_EQ(d->rect.left, 0);
    EXPECT_EQ(d->rect.top, 0);
    std::set<int> controlIds;
    for (const auto& c : d->controls) {
      if (c.id != 0) {
        // Number 0 is left out, so controls that no code looks up may share it. Any other number
        // must be unique within its dialog, or a lookup could not tell the controls apart.
        EXPECT_TRUE(controlIds.insert(c.id).second) << "control " << c.id << " twice";
      }
      // Inside the client area with a margin.
      EXPECT_GE(c.rect.left, 8) << c.text;
      // The top margin may be 6, smaller than the 8 required on the other three sides.
      EXPECT_GE(c.rect.top, 6) << c.text;
      // In a dialog 300 wide, for example, a control may reach 292 at most.
      EXPECT_LE(c.rect.right, d->rect.right - 8) << c.id << " " << c.text;
      EXPECT_LE(c.rect.bottom, d->rect.bottom - 8) << c.id << " " << c.text;
      EXPECT_FALSE(c.rect.IsEmpty());
    }
    // No two controls overlap, except a group box and what it frames.
    for (size_t i = 0; i < d->controls.size(); ++i) {
      // Starting at i + 1 visits each pair once and never compares a control with itself. Three
      // controls give the pairs 0-1, 0-2 and 1-2.
      for (size_t j = i + 1; j < d->controls.size(); ++j) {
        const auto& a = d->controls[i];
        const auto& b = d->controls[j];
        // Group boxes are meant to surround other controls, so they are skipped here and get their
        // own rule in the loop below.
        if (a.kind == ControlKind::GroupBox || b.kind == ControlKind::GroupBox) continue;
        EXPECT_FALSE(a.rect.Intersects(b.rect)) << "'" << a.text << "' (" << a.id << ") and '" << b.text << "' ("
                                                << b.id << ")";
      }
    }
    // Every control inside a group box lies wholly inside it.
    for (const auto& g : d->controls) {
      if (g.kind != ControlKind::GroupBox) continue;
      for (const auto& c : d->controls) {
        // The addresses are compared so that the box is not tested against itself. Controls that
        // do not touch the box are of no interest. A box within another box is not allowed by this
        // rule, because the outer one is also tested against the inner one and cannot lie inside
        // it.
        if (&c == &g || !c.rect.Intersects(g.rect)) continue;
        // The upper 16 units are kept free for the caption of the box. With a box that starts at
        // 40, a control inside it may start at 56 at the earliest.
        const bool inside = c.rect.left >= g.rect.left && c.rect.right <= g.rect.right &&
                            c.rect.top >= g.rect.top + 16 && c.rect.bottom <= g.rect.bottom;
        EXPECT_TRUE(inside) << "'" << c.text << "' (" << c.id << ") crosses group '" << g.text << "'";
      }
    }
  }
}

// ---- pictures, icons and cursors --------------------------------------------------

TEST_F(ResTableTest, EveryReferencedPictureIconAndCursorExists) {
  // The images have to be registered before HasImage can find them, so a failure here ends the
  // test instead of reporting every number as missing.
  ASSERT_TRUE(res::RegisterImages());
  const int pictures[] = {1410, 1415, 1420, 1425, 1426, 1430, 1441, 204, 206, 207, 1231, 1232, 1233,  // tool bar
                          120,  140,  180,  182,  183,  205,  1230,                                 // device
                          500,  505,  510,  520,  540,  545,  580,  550, 560, 570,                  // tree rows
                          256,  257};
  // Some numbers, such as 500 and 510, are also in the list of pictures. Pictures and icons share
  // one range of numbers, so both uses mean the same image.
  const int icons[] = {100, 171, 176, 177, 178, 190, 195, 202, 196, 500, 199,  // windows and drives
                       540, 510, 520, 580};                                   // templates window
  const int cursors[] = {200, 210, 230, 240, 250, 260, 270, 280, 290};
  for (int id : pictures) EXPECT_TRUE(tk::HasImage(id)) << "picture " << id;
  for (int id : icons) EXPECT_TRUE(tk::HasImage(id)) << "icon " << id;
  // Cursors are registered under a number derived from their own, so the lookup must go through
  // CursorImageId.
  for (int id : cursors) EXPECT_TRUE(tk::HasImage(res::CursorImageId(id))) << "cursor " << id;

  // Sizes the drawing code relies on, and one number for one image.
  std::set<int> seen;
  for (const auto& img : res::ImageTable()) {
    // Duplicates are searched among the numbers under which the images are registered, not among
    // the raw ones, so a cursor is converted first.
    const int key = img.kind == res::ImageKind::Cursor ? res::CursorImageId(img.id) : img.id;
    EXPECT_TRUE(seen.insert(key).second) << img.file;
    if (img.id == 256 || img.id == 257) {
      EXPECT_EQ(img.width, 300);
      EXPECT_EQ(img.height, 300);
    } else if (img.id == 550 || img.id == 560 || img.id == 570) {
      // Only the width is fixed for these three. They lie within 500 to 580 and must be handled
      // before the next branch, which would otherwise demand a width of 26.
      EXPECT_EQ(img.width, 16);
    } else if (img.id >= 500 && img.id <= 580 && img.kind == res::ImageKind::Picture) {
      // Applies to pictures only. An icon numbered in the same range may have another size and is
      // not checked.
      EXPECT_EQ(img.width, 26);
      EXPECT_EQ(img.height, 16);
    }
  }
}

}  // namespace
