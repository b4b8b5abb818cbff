// The trees the image tests compare: what `isoinfo -l` lists, and the same
// from a data track's entries.
#pragma once

#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "project/filenode.h"
#include "project/prj_text.h"

namespace imgtest {

struct ListedEntry {
  bool isDirectory = false;
  uint64_t size = 0;
  int64_t extent = 0;
  bool operator==(const ListedEntry& o) const {
    return isDirectory == o.isDirectory && (isDirectory || size == o.size) && extent == o.extent;
  }
};
using Listing = std::map<std::string, ListedEntry>;  // full path (8-bit) -> entry

inline std::ostream& operator<<(std::ostream& out, const ListedEntry& e) {
  return out << (e.isDirectory ? "d " : "f ") << e.size << " @" << e.extent;
}

// Parses `isoinfo -l` output (names as 8-bit bytes); "." and ".." are left out.
inline Listing ParseIsoinfoList(const std::string& text) {
  Listing out;
  std::istringstream in(text);
  std::string line, dir;
  static const std::regex kEntry(
      R"(^([-d])\S*\s+\d+\s+\d+\s+\d+\s+(\d+)\s+\S+\s+\d+\s+\d+\s+\[\s*(\d+)\s+\d+\]\s\s(.*?)\s*$)");
  while (std::getline(in, line)) {
    if (line.rfind("Directory listing of ", 0) == 0) {
      dir = line.substr(21);
      while (!dir.empty() && dir.back() == ' ') dir.pop_back();
      continue;
    }
    std::smatch m;
    if (!std::regex_match(line, m, kEntry)) continue;
    std::string name = m[4].str();
    if (name == "." || name == "..") continue;
    ListedEntry e;
    e.isDirectory = m[1].str() == "d";
    e.size = std::stoull(m[2].str());
    e.extent = std::stoll(m[3].str());
    out[dir + name + (e.isDirectory ? "/" : "")] = e;
  }
  return out;
}

// The same listing from a data track's tree: ISO names, or the Joliet names
// narrowed to 8-bit; extents as the image has them.
inline void ListTree(const FileNode& dir, const std::string& path, bool joliet, Listing& out) {
  for (Node* child : dir.GetChildren()) {
    auto* f = dynamic_cast<FileNode*>(child);
    if (!f) continue;
    std::string name = joliet ? prj::UnitsTo8Bit(f->Names().GetJolietName(),
                                                 static_cast<size_t>(f->Names().GetJolietLength()))
                              : std::string(f->Names().GetIsoName());
    ListedEntry e;
    e.isDirectory = f->IsDirectory();
    e.size = f->GetSize();
    e.extent = joliet && f->IsDirectory() ? f->GetJolietExtent() : f->GetExtent();
    std::string p = path + name + (e.isDirectory ? "/" : "");
    out[p] = e;
    if (e.isDirectory) ListTree(*f, p, joliet, out);
  }
}

inline Listing ListTree(const FileNode& root, bool joliet) {
  Listing out;
  ListTree(root, "/", joliet, out);
  return out;
}

}  // namespace imgtest
