// Outside tools check the images: isoinfo, iso-info, xorriso, pycdlib and
// bsdtar read what the writer made, in every name mode, at start address 0
// and at a later one; and images made by genisoimage and xorriso read back
// with the import into the trees isoinfo lists.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>

#include "image_test_util.h"
#include "iso_listing.h"
#include "lib/lib_test_util.h"
#include "project/iso_reader.h"
#include "project/iso_writer.h"
#include "project/isotrack.h"

namespace {

using imgtest::Listing;
using kt_test::RunTool;
using kt_test::TempDir;

const char* kPython = "/usr/bin/python3";

// Compares an image or an extracted folder with the source tree by content
// (every file's SHA-256); byname also compares the names.
const char* kCheckScript = R"PY(
import hashlib, io, os, sys

def tree(root):
    out = {}
    for dp, dn, fn in os.walk(root):
        for f in fn:
            p = os.path.join(dp, f)
            with open(p, 'rb') as fh:
                out[os.path.relpath(p, root)] = hashlib.sha256(fh.read()).hexdigest()
    return out

def same(got, want, byname):
    if byname:
        return got == want
    return sorted(got.values()) == sorted(want.values())

cmd = sys.argv[1]
if cmd == 'iso':
    import pycdlib
    img, src, joliet = sys.argv[2], sys.argv[3], sys.argv[4] == '1'
    iso = pycdlib.PyCdlib()
    iso.open(img)
    def walk(kind):
        out = {}
        for dirname, dirs, files in iso.walk(**{kind: '/'}):
            for f in files:
                p = dirname.rstrip('/') + '/' + f
                b = io.BytesIO()
                iso.get_file_from_iso_fp(b, **{kind: p})
                out[p.lstrip('/')] = hashlib.sha256(b.getvalue()).hexdigest()
        return out
    def records():
        # Names that are not UTF-8 (8-bit names kept unchanged) cannot be
        # looked up by path: follow pycdlib's parsed records instead.
        out = {}
        with open(img, 'rb') as fh:
            def visit(rec, prefix):
                for child in rec.children:
                    if child.is_dot() or child.is_dotdot():
                        continue
                    name = prefix + child.file_identifier().decode('latin-1')
                    if child.is_dir():
                        visit(child, name + '/')
                    else:
                        fh.seek(child.extent_location() * 2048)
                        data = fh.read(child.get_data_length())
                        out[name] = hashlib.sha256(data).hexdigest()
            visit(iso.get_record(iso_path='/'), '')
        return out
    want = tree(src)
    try:
        primary = walk('iso_path')
    except UnicodeDecodeError:
        primary = records()
    ok = same(primary, want, False)
    if joliet:
        ok = ok and same(walk('joliet_path'), want, True)
    iso.close()
    print('OK' if ok else 'MISMATCH')
else:
    got, src, byname = sys.argv[2], sys.argv[3], sys.argv[4] == '1'
    print('OK' if same(tree(got), tree(src), byname) else 'MISMATCH')
)PY";

bool HaveTools() {
  for (const char* t : {"isoinfo", "iso-info", "xorriso", "bsdtar", "genisoimage"})
    if (!kt_test::HaveTool(t)) return false;
  return access(kPython, X_OK) == 0;
}

// An image built for a later start address holds addresses beyond its own
// sectors. Outside tools read it as a whole disc: the image at its address
// in a sparse file, its system area and descriptors also at the start.
std::string AsWholeDisc(const std::string& image, int32_t start, const std::string& out) {
  std::string bytes = kt_test::ReadFileBytes(image);
  {
    std::ofstream f(out, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), 32 * 2048);
    f.seekp(static_cast<std::streamoff>(start) * 2048);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  return out;
}

struct ToolCase {
  int16_t mode;
  int32_t start;
};

class WrittenImage : public ::testing::TestWithParam<ToolCase> {};

TEST_P(WrittenImage, OutsideToolsReadIt) {
  if (!HaveTools()) QUILLORY_CANNOT_RUN() << "outside tools missing";
  const ToolCase c = GetParam();
  const bool joliet = c.mode == kNameJoliet;
  TempDir tmp;
  const std::string src = tmp / "src";
  imgtest::MakeToolTree(src);
  const std::string script = tmp / "check.py";
  imgtest::WriteAll(script, kCheckScript);

  auto p = imgtest::FromFolder(src, c.mode, "TOOLTEST");
  const std::string image = tmp / "track.img";
  const char* err = isoimage::CreateImageFile(*p.track, image, c.start, nullptr);
  ASSERT_EQ(err, nullptr) << err;
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(image)), p.track->GetSectorCount() * 2048);
  const std::string disc = c.start == 0 ? image : AsWholeDisc(image, c.start, tmp / "disc.iso");
  // The listing as the writer laid it out (the tree is back in name order,
  // the addresses stay).
  const Listing isoTree = imgtest::ListTree(*p.root(), false);
  const Listing jolietTree = imgtest::ListTree(*p.root(), true);

  // isoinfo: descriptors, both listings, the find-style list.
  auto d = RunTool({"isoinfo", "-d", "-i", disc});
  ASSERT_EQ(d.exitCode, 0);
  EXPECT_NE(d.out.find("Logical block size is: 2048"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("Volume id: TOOLTEST"), std::string::npos) << d.out;
  EXPECT_NE(d.out.find("Volume size is: " + std::to_string(c.start + p.track->GetVolumeSpaceSectors())),
            std::string::npos)
      << d.out;
  EXPECT_EQ(d.out.find("Joliet with UCS level 1 found") != std::string::npos, joliet) << d.out;

  auto l = RunTool({"isoinfo", "-l", "-i", disc});
  ASSERT_EQ(l.exitCode, 0);
  EXPECT_EQ(imgtest::ParseIsoinfoList(l.out), isoTree);
  if (joliet) {
    auto lj = RunTool({"isoinfo", "-l", "-J", "-j", "iso8859-1", "-i", disc});
    ASSERT_EQ(lj.exitCode, 0);
    EXPECT_EQ(imgtest::ParseIsoinfoList(lj.out), jolietTree);
    auto fj = RunTool({"isoinfo", "-f", "-J", "-j", "iso8859-1", "-i", disc});
    EXPECT_NE(fj.out.find("/a/b/c/tief.txt"), std::string::npos) << fj.out;
  }
  auto f = RunTool({"isoinfo", "-f", "-i", disc});
  ASSERT_EQ(f.exitCode, 0);
  size_t lines = static_cast<size_t>(std::count(f.out.begin(), f.out.end(), '\n'));
  EXPECT_EQ(lines, isoTree.size()) << f.out;

  // iso-info agrees: the same paths (it shows them in lower case, Joliet
  // names as UTF-8) and the same file sizes.
  auto ii = RunTool({"iso-info", "--no-header", "-f", "-i", disc});
  ASSERT_EQ(ii.exitCode, 0) << ii.out;
  auto lower = [](std::string t) {
    for (char& ch : t)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return t;
  };
  std::map<std::string, imgtest::ListedEntry> want;
  for (const auto& [path, e] : joliet ? jolietTree : isoTree) {
    std::string key = e.isDirectory ? path.substr(0, path.size() - 1) : path;
    want[lower(joliet ? prj::Latin1ToUtf8(key) : key)] = e;
  }
  static const std::regex kPathLine(R"(^\s*(\d+) (/.*)$)");
  size_t listed = 0;
  std::istringstream in(ii.out);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_match(line, m, kPathLine)) continue;
    ++listed;
    auto it = want.find(lower(m[2].str()));
    ASSERT_NE(it, want.end()) << line;
    if (!it->second.isDirectory) {
      EXPECT_EQ(std::stoull(m[1].str()), it->second.size) << line;
    }
  }
  EXPECT_EQ(listed, want.size()) << ii.out;

  // xorriso lists the tree without complaint and extracts equal files. Its
  // complaints go to the info channel (standard error); packet output puts
  // them on standard output where they are looked for.
  auto xl = RunTool(
      {"xorriso", "-pkt_output", "on", "-abort_on", "FAILURE", "-indev", disc, "-find", "/", "--", "-lsdl"});
  EXPECT_EQ(xl.exitCode, 0) << xl.out;
  std::string complaints;
  for (size_t at = 0; at < xl.out.size();) {
    size_t end = xl.out.find('\n', at);
    if (end == std::string::npos) end = xl.out.size();
    const std::string line = xl.out.substr(at, end - at);
    at = end + 1;
    // Name mode 4 keeps names as they are, umlauts included, which this
    // reader cannot show in an ISO 9660 name; nothing else may be said.
    if (c.mode == kNameUnchanged && line.find("Cannot convert from charset") != std::string::npos) continue;
    for (const char* bad : {"WARNING", "SORRY", "FAILURE", "MISHAP"})
      if (line.find(bad) != std::string::npos) complaints += line + "\n";
  }
  EXPECT_EQ(complaints, "") << xl.out;
  const std::string xout = tmp / "xorriso";
  auto xe = RunTool({"xorriso", "-osirrox", "on", "-indev", disc, "-extract", "/", xout});
  ASSERT_EQ(xe.exitCode, 0) << xe.out;
  auto xc = RunTool({kPython, script, "dir", xout, src, joliet ? "1" : "0"});
  EXPECT_EQ(xc.out, "OK\n");

  // pycdlib walks both trees and hashes every file.
  auto py = RunTool({kPython, script, "iso", disc, src, joliet ? "1" : "0"});
  EXPECT_EQ(py.out, "OK\n") << py.out;

  // bsdtar extracts it.
  const std::string tout = tmp / "bsdtar";
  std::filesystem::create_directories(tout);
  auto bt = RunTool({"bsdtar", "-xf", disc, "-C", tout});
  ASSERT_EQ(bt.exitCode, 0) << bt.out;
  auto bc = RunTool({kPython, script, "dir", tout, src, joliet ? "1" : "0"});
  EXPECT_EQ(bc.out, "OK\n");
}

INSTANTIATE_TEST_SUITE_P(AllModes, WrittenImage,
                         ::testing::Values(ToolCase{1, 0}, ToolCase{2, 0}, ToolCase{3, 0}, ToolCase{4, 0},
                                           ToolCase{5, 0}, ToolCase{1, 5000}, ToolCase{2, 5000},
                                           ToolCase{3, 5000}, ToolCase{4, 5000}, ToolCase{5, 5000}),
                         [](const ::testing::TestParamInfo<ToolCase>& i) {
                           return "Mode" + std::to_string(i.param.mode) + "At" + std::to_string(i.param.start);
                         });

// Names with the characters Joliet forbids: the Joliet tree holds them
// mapped to "_" (pycdlib reads the identifiers as recorded, xorriso extracts
// the Joliet tree), the primary tree drops them, and the contents stay.
TEST(JolietNames, ForbiddenCharactersAreMapped) {
  if (!HaveTools()) QUILLORY_CANNOT_RUN() << "outside tools missing";
  TempDir tmp;
  const std::string src = tmp / "src";
  struct {
    const char* source;  // relative to src
    const char* joliet;  // path in the Joliet tree
    const char* iso;     // path in the primary tree
  } cases[] = {
      {"what?.txt", "/what_.txt", "/WHAT_.TXT"},
      {"a:b*c.txt", "/a_b_c.txt", "/A_B_C.TXT"},
      {"back\\slash.txt", "/back_slash.txt", "/BACK_SLA.TXT"},
      {"semi;colon", "/semi_colon", "/SEMI_COL"},
      {"new\nline\t.txt", "/new_line_.txt", "/NEW_LINE.TXT"},
      {"dir:one/inner?.dat", "/dir_one/inner_.dat", "/DIR_ONE/INNER_.DAT"},
      {"plain name.txt", "/plain name.txt", "/PLAINNAM.TXT"},
  };
  unsigned seed = 40;
  for (const auto& c : cases) {
    imgtest::WriteAll(src + "/" + c.source, imgtest::Content(100 + seed, seed));
    ++seed;
  }
  auto p = imgtest::FromFolder(src, kNameJoliet, "NAMES");
  const std::string image = tmp / "names.img";
  const char* err = isoimage::CreateImageFile(*p.track, image, 0, nullptr);
  ASSERT_EQ(err, nullptr) << err;

  // Every file by its Joliet identifier as recorded, its primary name at the
  // same extent, and the same content as its source.
  const std::string script = tmp / "names.py";
  imgtest::WriteAll(script, R"PY(
import sys, pycdlib
iso = pycdlib.PyCdlib()
iso.open(sys.argv[1])
def files(kind):
    out = {}
    for dirname, dirs, names in iso.walk(**{kind: '/'}):
        for f in names:
            p = dirname.rstrip('/') + '/' + f
            out[iso.get_record(**{kind: p}).extent_location()] = p
    return out
j, i = files('joliet_path'), files('iso_path')
for extent in sorted(j, key=lambda e: j[e]):
    print(j[extent], i[extent].split(';')[0])
)PY");
  auto py = RunTool({kPython, script, image});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::vector<std::string> gotLines, wantLines;
  std::istringstream in(py.out);
  for (std::string line; std::getline(in, line);) gotLines.push_back(line);
  for (const auto& c : cases) wantLines.push_back(std::string(c.joliet) + " " + c.iso);
  std::sort(gotLines.begin(), gotLines.end());
  std::sort(wantLines.begin(), wantLines.end());
  EXPECT_EQ(gotLines, wantLines) << py.out;

  const std::string out = tmp / "x";
  auto xe = RunTool({"xorriso", "-joliet", "on", "-osirrox", "on", "-indev", image, "-extract", "/", out});
  ASSERT_EQ(xe.exitCode, 0) << xe.out;
  seed = 40;
  for (const auto& c : cases) {
    EXPECT_EQ(kt_test::ReadFileBytes(out + c.joliet), imgtest::Content(100 + seed, seed)) << c.joliet;
    ++seed;
  }
}

// --- sources after edits on the project side ----------------------------------------

// An entry's data comes from its own source whatever the project made of it:
// folders renamed above it, the entry moved, copied or dropped in from
// another folder. Each case edits a project of one folder, writes the image
// and compares every file xorriso extracts from the Joliet tree with the
// source it must come from.
FileNode* Child(FileNode* dir, const std::string& name) {
  for (Node* c : dir->GetChildren())
    if (c->GetName() == name) return AsFile(c);
  ADD_FAILURE() << "no entry " << name << " in " << dir->GetName();
  return nullptr;
}

FileNode* At(FileNode* root, std::initializer_list<const char*> path) {
  FileNode* f = root;
  for (const char* name : path)
    if (f) f = Child(f, name);
  return f;
}

void Move(FileNode* entry, FileNode* to) {
  ASSERT_TRUE(entry && to);
  ASSERT_TRUE(AsFile(entry->GetParent())->RemoveChild(entry));
  ASSERT_TRUE(to->AddChildChecked(entry, true));
}

TEST(EditedProject, EveryFileComesFromItsOwnSource) {
  if (!HaveTools()) QUILLORY_CANNOT_RUN() << "outside tools missing";
  TempDir tmp;
  const std::string src = tmp / "src";
  const std::string elsewhere = tmp / "anderswo";
  const std::string a = imgtest::Content(1000, 1), b = imgtest::Content(3000, 2), c = imgtest::Content(2500, 3),
                    d = imgtest::Content(4100, 4), e = imgtest::Content(2048, 5);
  imgtest::WriteAll(src + "/docs/a.txt", a);
  imgtest::WriteAll(src + "/docs/sub/b.txt", b);
  imgtest::WriteAll(src + "/other/c.txt", c);
  imgtest::WriteAll(elsewhere + "/d.txt", d);
  imgtest::WriteAll(src + "/other/sub2/e.txt", e);
  struct Case {
    const char* name;
    std::function<void(FileNode* root)> edit;
    std::map<std::string, std::string> want;  // Joliet path -> content
  };
  const std::vector<Case> cases = {
      {"folder renamed", [](FileNode* r) { At(r, {"docs"})->SetJolietName("Papiere"); },
       {{"/Papiere/a.txt", a}, {"/Papiere/sub/b.txt", b}, {"/other/c.txt", c}, {"/other/sub2/e.txt", e}}},
      {"folder and its ancestor renamed",
       [](FileNode* r) {
         At(r, {"docs", "sub"})->SetJolietName("Unter");
         At(r, {"docs"})->SetJolietName("Papiere");
       },
       {{"/Papiere/a.txt", a}, {"/Papiere/Unter/b.txt", b}, {"/other/c.txt", c}, {"/other/sub2/e.txt", e}}},
      {"file renamed", [](FileNode* r) { At(r, {"docs", "a.txt"})->SetJolietName("z.txt"); },
       {{"/docs/z.txt", a}, {"/docs/sub/b.txt", b}, {"/other/c.txt", c}, {"/other/sub2/e.txt", e}}},
      {"file dropped in from another folder",
       [&](FileNode* r) { ASSERT_TRUE(At(r, {"docs", "sub"})->AddChildChecked(new FileNode(elsewhere + "/d.txt"), true)); },
       {{"/docs/a.txt", a}, {"/docs/sub/b.txt", b}, {"/docs/sub/d.txt", d}, {"/other/c.txt", c},
        {"/other/sub2/e.txt", e}}},
      {"file moved", [](FileNode* r) { Move(At(r, {"other", "c.txt"}), At(r, {"docs", "sub"})); },
       {{"/docs/a.txt", a}, {"/docs/sub/b.txt", b}, {"/docs/sub/c.txt", c}, {"/other/sub2/e.txt", e}}},
      {"subtree moved and renamed",
       [](FileNode* r) {
         FileNode* sub = At(r, {"docs", "sub"});
         Move(sub, At(r, {"other", "sub2"}));
         sub->SetJolietName("tiefer");
       },
       {{"/docs/a.txt", a}, {"/other/c.txt", c}, {"/other/sub2/e.txt", e}, {"/other/sub2/tiefer/b.txt", b}}},
      {"subtree copied and renamed",
       [](FileNode* r) {
         auto* copy = static_cast<FileNode*>(At(r, {"docs"})->Clone());
         copy->SetJolietName("Kopie");
         ASSERT_TRUE(At(r, {"other"})->AddChildChecked(copy, true));
       },
       {{"/docs/a.txt", a}, {"/docs/sub/b.txt", b}, {"/other/c.txt", c}, {"/other/sub2/e.txt", e},
        {"/other/Kopie/a.txt", a}, {"/other/Kopie/sub/b.txt", b}}},
  };
  int n = 0;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    auto p = imgtest::FromFolder(src, kNameJoliet, "QUELLEN");
    k.edit(p.root());
    const std::string image = tmp / ("edit" + std::to_string(n) + ".img");
    const char* err = isoimage::CreateImageFile(*p.track, image, 0, nullptr);
    ASSERT_EQ(err, nullptr) << err;
    const std::string out = tmp / ("x" + std::to_string(n++));
    auto xe = RunTool({"xorriso", "-joliet", "on", "-osirrox", "on", "-indev", image, "-extract", "/", out});
    ASSERT_EQ(xe.exitCode, 0) << xe.out;
    std::map<std::string, std::string> got;
    for (const auto& f : std::filesystem::recursive_directory_iterator(out))
      if (f.is_regular_file()) got[f.path().string().substr(out.size())] = kt_test::ReadFileBytes(f.path());
    EXPECT_EQ(got.size(), k.want.size());
    for (const auto& [path, bytes] : k.want) {
      auto it = got.find(path);
      if (it == got.end()) {
        ADD_FAILURE() << path << " missing";
        continue;
      }
      EXPECT_TRUE(it->second == bytes) << path << " holds other bytes";
    }
  }
}

// --- images made by others, read back -------------------------------------------------

Listing Imported(const std::string& image, bool expectJoliet) {
  isoread::ImageFileSource source(image, 0);
  EXPECT_TRUE(source.IsOpen());
  isoread::ImportResult r = isoread::ImportTrack(source, 0);
  EXPECT_TRUE(r.error.empty()) << r.error;
  EXPECT_TRUE(r.dropped.empty());
  if (!r.project) return {};
  auto* track = dynamic_cast<ISO_Track*>(r.project->GetChild(0));
  EXPECT_NE(track, nullptr);
  if (!track || !track->GetRoot()) return {};
  EXPECT_EQ(r.volume.joliet, expectJoliet);
  return imgtest::ListTree(*track->GetRoot(), expectJoliet);
}

class OthersImage : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveTools()) QUILLORY_CANNOT_RUN() << "outside tools missing";
    src_ = tmp_ / "src";
    imgtest::MakeToolTree(src_);
  }
  void ExpectImportMatches(const std::string& image, bool joliet) {
    Listing got = Imported(image, joliet);
    auto l = joliet ? RunTool({"isoinfo", "-l", "-J", "-j", "iso8859-1", "-i", image})
                    : RunTool({"isoinfo", "-l", "-i", image});
    ASSERT_EQ(l.exitCode, 0);
    Listing want = imgtest::ParseIsoinfoList(l.out);
    ASSERT_FALSE(want.empty());
    EXPECT_EQ(got, want);
  }
  TempDir tmp_;
  std::string src_;
};

TEST_F(OthersImage, GenisoimageWithAndWithoutJoliet) {
  const std::string plain = tmp_ / "plain.iso", jol = tmp_ / "joliet.iso";
  ASSERT_EQ(RunTool({"genisoimage", "-quiet", "-iso-level", "1", "-o", plain, src_}).exitCode, 0);
  ASSERT_EQ(RunTool({"genisoimage", "-quiet", "-J", "-o", jol, src_}).exitCode, 0);
  ExpectImportMatches(plain, false);
  ExpectImportMatches(jol, true);
}

TEST_F(OthersImage, XorrisoOneAndTwoSessions) {
  const std::string one = tmp_ / "one.iso", two = tmp_ / "two.iso";
  ASSERT_EQ(RunTool({"xorriso", "-as", "mkisofs", "-quiet", "-J", "-o", one, src_}).exitCode, 0);
  ExpectImportMatches(one, true);

  // Two sessions on one pseudo-drive: the second adds a folder.
  ASSERT_EQ(RunTool({"xorriso", "-outdev", two, "-joliet", "on", "-map", src_ + "/a", "/first", "-commit"}).exitCode,
            0);
  ASSERT_EQ(RunTool({"xorriso", "-dev", two, "-joliet", "on", "-map", src_ + "/Grüße", "/second", "-commit"})
                .exitCode,
            0);
  ExpectImportMatches(two, true);
  Listing got = Imported(two, true);
  EXPECT_TRUE(got.count("/first/b/c/tief.txt"));
  EXPECT_TRUE(got.count("/second/"));
}

}  // namespace
