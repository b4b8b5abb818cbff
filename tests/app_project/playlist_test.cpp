// The M3U reader as a table: each playlist read into a fresh data track in
// the flat (Joliet) or the numbered (8.3) layout, with the tree it gives,
// the exact bytes of the cleaned copy and the messages it shows; then the
// files it refuses and the failures that must leave the project as it was.
#include "tests/lib/cannot_run.h"
#include <sys/stat.h>
#include <unistd.h>

#include "app/project/vx_playlist.h"
#include "app_project/prjdoc_fixture.h"

namespace prjtest {
namespace {

class PlaylistReader : public PrjDocTest {
 protected:
  void SetUp() override {
    PrjDocTest::SetUp();
    list = dir / "list";
    WriteFile(list / "one.mp3", std::string(1000, '1'));
    WriteFile(list / "sub" / "two.mp3", std::string(2000, '2'));
    WriteFile(list / "other" / "one.mp3", std::string(1500, 'o'));
    WriteFile(list / "Lied über alles.mp3", std::string(700, 'u'));
    WriteFile(list / "third" / "ONE.mp3", std::string(1200, 'O'));
    WriteFile(list / "Märchen.mp3", std::string(800, 'm'));
    WriteFile(list / "Café – Bar.mp3", std::string(900, 'c'));
    WriteFile(list / "Sch\xF6n.mp3", std::string(600, 's'));  // a name in Latin-1 bytes on the disk
    WriteFile(list / (std::string(66, 'S') + ".mp3"), std::string(500, 'l'));
    WriteFile(list / "日本.mp3", std::string(300, 'j'));  // names with no ISO character but the extension
    WriteFile(list / "中国.mp3", std::string(400, 'c'));
    WriteFile(list / "empty.mp3", "");
    WriteFile(dir / "abs" / "three.mp3", std::string(3000, '3'));
    fs::create_directories(list / "folder.mp3");
    ASSERT_EQ(::mkfifo((list / "pipe.mp3").c_str(), 0600), 0);
    // A path far beyond 267 characters.
    const fs::path deep = list / std::string(120, 'x') / std::string(120, 'y') / std::string(40, 'z');
    WriteFile(deep / "four.mp3", std::string(4000, '4'));
    longLine = deep.lexically_relative(list).string() + "/four.mp3";
    // The program's folder with the silent file it ships.
    fs::create_directories(dir / "program");
    fs::copy_file(fs::path(QUILLORY_SOURCE_DIR) / "resources" / "sounds" / vxplaylist::kSilentFileName,
                  dir / "program" / vxplaylist::kSilentFileName);
    KT_Global::SetProgramPath((dir / "program" / "quillory_de").string());
    fs::create_directories(dir / "out");
  }
  void TearDown() override {
    KT_Global::SetProgramPath("");
    PrjDocTest::TearDown();
  }

  // A data track of its own with an empty root.
  static std::unique_ptr<ISO_Track> NewTrack(bool numbered) {
    auto track = std::make_unique<ISO_Track>();
    auto* root = new FileNode();
    root->Names().SetName("Root");
    track->AddChild(root);
    track->SetNameMode(numbered ? kNameLevel1 : kNameJoliet);
    return track;
  }

  // The tree as the disc names it: one line per entry, sizes of files,
  // "/" after folders.
  static void Tree(const FileNode& d, std::string& out, int depth = 0) {
    for (const Node* c : d.GetChildren()) {
      const auto* f = static_cast<const FileNode*>(c);
      out += std::string(static_cast<size_t>(depth) * 2, ' ') + f->GetName();
      out += f->IsDirectory() ? "/" : " " + std::to_string(f->GetSize());
      out += f->IsHidden() ? " hidden\n" : "\n";
      if (f->IsDirectory()) Tree(*f, out, depth + 1);
    }
  }
  static std::string Tree(const FileNode& d) {
    std::string out;
    Tree(d, out);
    return out;
  }

  fs::path list;
  std::string longLine;
};

struct Case {
  const char* name;
  bool numbered;
  std::string playlist;  // "<abs>" stands for the folder of three.mp3, "<long>" for the long line
  std::string tree;      // the root afterwards
  std::string copy;      // the bytes of the cleaned copy
  std::vector<std::string> messages;  // beginnings of the error texts, in order
};

std::string Expand(std::string text, const std::string& abs, const std::string& longLine) {
  for (size_t at; (at = text.find("<abs>")) != std::string::npos;) text.replace(at, 5, abs);
  for (size_t at; (at = text.find("<long>")) != std::string::npos;) text.replace(at, 6, longLine);
  for (size_t at; (at = text.find("<abs\\>")) != std::string::npos;) {
    std::string back = abs;
    for (char& c : back)
      if (c == '/') c = '\\';
    text.replace(at, 6, back);
  }
  return text;
}

// Rows whose tree is empty are refused: nothing is added, no copy written.
TEST_F(PlaylistReader, TableOfPlaylists) {
  const std::string s60 = std::string(60, 'S') + ".mp3";  // the 70-character name cut to 64 units
  const std::vector<Case> cases = {
      {"relative lines with both separators, comments and CR LF kept", false,
       "#EXTM3U\r\n#EXTINF:123,One\r\none.mp3\r\n\r\nsub\\two.mp3\r\nsub/two.mp3\r\n   \r\n",
       "clean.m3u 27\none.mp3 1000\ntwo.mp3 2000\n", "one.mp3\r\ntwo.mp3\r\ntwo.mp3\r\n", {}},
      {"absolute lines with either separator", false, "<abs>/three.mp3\n<abs\\>\\three.mp3\n",
       "clean.m3u 20\nthree.mp3 3000\n", "three.mp3\nthree.mp3\n", {}},
      {"audio-CD lines, drive letters, missing, empty, pipe and folder entries: nothing to take", false,
       "track01.cda\nTrack02.CDA\nTrack03.Cda\nE:\\abs\\three.mp3\nc:/one.mp3\nmissing.mp3\nempty.mp3\npipe.mp3\n"
       "folder.mp3\n",
       "", "", {"Warning!\nAudio CD", "Die Playliste '"}},
      {"an empty playlist: nothing to take", false, "", "", "", {"Die Playliste '"}},
      {"numbered: an empty playlist, no hidden folder alone", true, "#EXTM3U\n", "", "", {"Die Playliste '"}},
      {"songs of one name: each file on the disc under a name of its own, the same file once", false,
       "one.mp3\nother/one.mp3\nsub/../one.mp3\nthird/ONE.mp3\n",
       "clean.m3u 34\none.mp3 1000\none1.mp3 1500\nONE2.mp3 1200\n", "one.mp3\none1.mp3\none.mp3\nONE2.mp3\n", {}},
      {"names that differ only beyond Latin-1 (and share their ISO name)", false, "日本.mp3\n中国.mp3\n",
       "日本.mp3 300\n中国.mp3 400\nclean.m3u 22\n", "日本.mp3\n中国.mp3\n", {}},
      {"a line longer than 267 characters", false, "<long>\r\n", "clean.m3u 10\nfour.mp3 4000\n", "four.mp3\r\n", {}},
      {"a name beyond 8.3 keeps its Joliet name", false, "Lied über alles.mp3\n",
       "clean.m3u 21\nLied über alles.mp3 700\n", "Lied über alles.mp3\n", {}},
      {"Windows-1252 lines: found, and the copy written back in Windows-1252", false,
       "#EXTM3U\r\n#EXTINF:1,M\xE4rchen\r\nM\xE4rchen.mp3\r\nCaf\xE9 \x96 Bar.mp3\r\nSch\xF6n.mp3\r\n",
       "Café – Bar.mp3 900\nclean.m3u 40\nMärchen.mp3 800\nSchön.mp3 600\n",
       "M\xE4rchen.mp3\r\nCaf\xE9 \x96 Bar.mp3\r\nSch\xF6n.mp3\r\n", {}},
      {"UTF-8 with its byte order mark: written back the same", false, "\xEF\xBB\xBFMärchen.mp3\n",
       "clean.m3u 16\nMärchen.mp3 800\n", "\xEF\xBB\xBFMärchen.mp3\n", {}},
      {"a 70-character name keeps its extension", false, std::string(66, 'S') + ".mp3\n",
       "clean.m3u 65\n" + s60 + " 500\n", s60 + "\n", {}},
      {"numbered: every file in its own folder, named 8.3", true,
       "#EXTM3U\r\none.mp3\r\nother\\one.mp3\r\nLied über alles.mp3\r\n<long>\r\nmissing.mp3\r\n" +
           std::string(66, 'S') + ".mp3\r\n",
       "0001/\n  ONE.MP3 1000\n0002/\n  ONE.MP3 1500\n0003/\n  LIEDUBER.MP3 700\n0004/\n  FOUR.MP3 4000\n"
       "0005/\n  SSSSSSSS.MP3 500\nZZZ/ hidden\n  ZZZ.MP3 4056 hidden\nCLEAN.M3U 81\n",
       "0001/ONE.MP3\r\n0002/ONE.MP3\r\n0003/LIEDUBER.MP3\r\n0004/FOUR.MP3\r\n0005/SSSSSSSS.MP3\r\n",
       {"Warning: 1 Dateien"}},
  };
  const std::string playlist = (list / "in.m3u").string();
  const std::string cleaned = (dir / "out" / "clean.m3u").string();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(playlist, Expand(c.playlist, (dir / "abs").string(), longLine));
    fs::remove(cleaned);
    const size_t before = Errors().size();
    auto track = NewTrack(c.numbered);
    const vxplaylist::Result r = vxplaylist::Read(track->GetRoot(), playlist, cleaned, c.numbered);
    EXPECT_EQ(r.done, !c.tree.empty());
    EXPECT_EQ(Tree(*track->GetRoot()), c.tree);
    EXPECT_EQ(fs::exists(cleaned), r.done);
    EXPECT_EQ(ReadFile(cleaned), c.copy);
    const std::vector<std::string> all = Errors();
    const std::vector<std::string> shown(all.begin() + static_cast<long>(before), all.end());
    // One audio-CD message per line.
    std::vector<std::string> expected;
    for (const std::string& m : c.messages) {
      const int times = m.rfind("Warning!", 0) == 0 ? 2 : 1;
      for (int i = 0; i < times; ++i) expected.push_back(m);
    }
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < shown.size(); ++i) EXPECT_EQ(shown[i].rfind(expected[i], 0), 0u) << shown[i];
  }
  // What the refusals say: the playlist, and how many lines point nowhere.
  WriteFile(playlist, "missing.mp3\nfolder.mp3\n");
  auto track = NewTrack(false);
  EXPECT_FALSE(vxplaylist::Read(track->GetRoot(), playlist, cleaned, false).done);
  EXPECT_EQ(Errors().back(), "Die Playliste '" + playlist +
                                 "' nennt keine Datei, die auf die CD kommen kann. Es wird nichts übernommen.\n"
                                 "2 Dateien wurden nicht gefunden.");
}

// A data track holds at most 2,000 folders, the root and the hidden folder
// among them: a numbered import takes the files that fit, says how many
// were left out, and the track can be laid out.
TEST_F(PlaylistReader, NumberedImportStopsAtTheFolderLimit) {
  const std::string playlist = (list / "in.m3u").string();
  const std::string cleaned = (dir / "out" / "clean.m3u").string();
  std::string lines;
  for (int i = 0; i < 2000; ++i) lines += (i % 2 ? "one.mp3\n" : "sub/two.mp3\n");
  WriteFile(playlist, lines);
  auto track = NewTrack(true);
  const vxplaylist::Result r = vxplaylist::Read(track->GetRoot(), playlist, cleaned, true);
  ASSERT_TRUE(r.done);
  EXPECT_EQ(r.written, 1998);
  EXPECT_EQ(r.overLimit, 2);
  EXPECT_EQ(Errors().back(),
            "Eine Datenspur hält höchstens 2000 Ordner. In nummerierten Ordnern haben 2 weitere Dateien der "
            "Playliste keinen Platz mehr und wurden nicht übernommen.");
  EXPECT_EQ(track->GetRoot()->GetChildCount(), 1998 + 2);  // the folders, ZZZ and the copy
  EXPECT_TRUE(track->LayoutImage(0));
  // A second read into the full track takes nothing and says why.
  WriteFile(playlist, "one.mp3\n");
  EXPECT_FALSE(vxplaylist::Read(track->GetRoot(), playlist, cleaned, true).done);
  EXPECT_EQ(track->GetRoot()->GetChildCount(), 2000);
  EXPECT_NE(Errors().back().find("höchstens 2000 Ordner. In nummerierten Ordnern haben 1 weitere"),
            std::string::npos)
      << Errors().back();
}

TEST_F(PlaylistReader, TheCopyNeverReplacesThePlaylistItself) {
  const std::string playlist = (list / "in.m3u").string();
  WriteFile(playlist, "one.mp3\n");
  fs::create_hard_link(playlist, dir / "out" / "hard.m3u");
  fs::create_symlink(playlist, dir / "out" / "soft.m3u");
  for (const std::string& other :
       {playlist, (dir / "out" / "hard.m3u").string(), (dir / "out" / "soft.m3u").string(), (list / "." / "in.m3u").string()}) {
    SCOPED_TRACE(other);
    auto track = NewTrack(false);
    EXPECT_FALSE(vxplaylist::Read(track->GetRoot(), playlist, other, false).done);
    EXPECT_EQ(track->GetRoot()->GetChildCount(), 0);
    EXPECT_EQ(ReadFile(playlist), "one.mp3\n");
    EXPECT_NE(Errors().back().find("kann nicht die gelesene Playliste"), std::string::npos);
  }
  // A copy of the same name in another folder is another file.
  auto track = NewTrack(false);
  EXPECT_TRUE(vxplaylist::Read(track->GetRoot(), playlist, (dir / "out" / "in.m3u").string(), false).done);
  EXPECT_EQ(ReadFile(dir / "out" / "in.m3u"), "one.mp3\n");
}

TEST_F(PlaylistReader, FailuresLeaveTheTreeAsItWas) {
  const std::string playlist = (list / "in.m3u").string();
  WriteFile(playlist, "one.mp3\nsub/two.mp3\n");
  auto track = NewTrack(true);
  FileNode* root = track->GetRoot();

  // Without the silent file the numbered layout does not start.
  fs::remove(dir / "program" / vxplaylist::kSilentFileName);
  EXPECT_FALSE(vxplaylist::Read(root, playlist, (dir / "out" / "a.m3u").string(), true).done);
  EXPECT_NE(Errors().back().find("ZZZ.MP3' fehlt im Programmordner"), std::string::npos) << Errors().back();
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_FALSE(fs::exists(dir / "out" / "a.m3u"));

  // A copy that cannot take its name (a folder stands there): nothing added.
  fs::create_directories(dir / "out" / "taken.m3u");
  EXPECT_FALSE(vxplaylist::Read(root, playlist, (dir / "out" / "taken.m3u").string(), false).done);
  EXPECT_EQ(root->GetChildCount(), 0);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "out"), fs::directory_iterator()), 1)
      << "no temporary file is left";

  // A playlist that does not open.
  EXPECT_FALSE(vxplaylist::Read(root, (list / "none.m3u").string(), (dir / "out" / "b.m3u").string(), false).done);
  EXPECT_NE(Errors().back().find("none.m3u"), std::string::npos);
  EXPECT_EQ(root->GetChildCount(), 0);
}

TEST_F(PlaylistReader, ASecondReadIntoTheSameFolderAddsOnlyWhatIsNew) {
  const std::string playlist = (list / "in.m3u").string();
  const std::string cleaned = (dir / "out" / "clean.m3u").string();
  auto track = NewTrack(true);
  WriteFile(playlist, "one.mp3\n");
  ASSERT_TRUE(vxplaylist::Read(track->GetRoot(), playlist, cleaned, true).done);
  WriteFile(playlist, "sub/two.mp3\none.mp3\n");
  ASSERT_TRUE(vxplaylist::Read(track->GetRoot(), playlist, cleaned, true).done);
  // The numbers go on after the folders already there; the copy's entry is
  // the same file and shows its new size.
  EXPECT_EQ(Tree(*track->GetRoot()),
            "0001/\n  ONE.MP3 1000\n0002/\n  TWO.MP3 2000\n0003/\n  ONE.MP3 1000\nZZZ/ hidden\n"
            "  ZZZ.MP3 4056 hidden\nCLEAN.M3U 26\n");
  EXPECT_EQ(ReadFile(cleaned), "0002/TWO.MP3\n0003/ONE.MP3\n");
}

TEST_F(PlaylistReader, TheShippedSilentFileIsMpegAudioThatDecodesToSilence) {
  const std::string mp3 = ReadFile(dir / "program" / vxplaylist::kSilentFileName);
  // A chain of MPEG-1 Layer III frames (44100 Hz, 32 kbit/s: 104 bytes
  // each) from the first byte to the last.
  ASSERT_FALSE(mp3.empty());
  ASSERT_EQ(mp3.size() % 104, 0u);
  for (size_t at = 0; at < mp3.size(); at += 104) {
    ASSERT_EQ(static_cast<unsigned char>(mp3[at]), 0xFF) << at;
    ASSERT_EQ(static_cast<unsigned char>(mp3[at + 1]) & 0xFE, 0xFA) << at;  // MPEG-1, Layer III
    ASSERT_EQ(static_cast<unsigned char>(mp3[at + 2]) & 0xFC, 0x10) << at;  // 32 kbit/s, 44100 Hz
  }
  if (!kt_test::HaveTool("mpg123")) QUILLORY_CANNOT_RUN() << "mpg123 missing (tools/deps.sh installs it)";
  const kt_test::ToolResult decoded =
      kt_test::RunTool({"mpg123", "-q", "-s", (dir / "program" / vxplaylist::kSilentFileName).string()});
  ASSERT_EQ(decoded.exitCode, 0);
  const std::string& pcm = decoded.out;
  EXPECT_EQ(pcm.size(), mp3.size() / 104 * 1152 * 2) << "every frame decodes";
  EXPECT_EQ(pcm.find_first_not_of('\0'), std::string::npos) << "silence";
}

}  // namespace
}  // namespace prjtest
