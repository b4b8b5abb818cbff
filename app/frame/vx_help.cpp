/*
 * Turns the help text into a map of pages keyed by number and hands single pages to the help
 * window. Opening by path reads the whole file into memory and passes it to the same parser that
 * takes plain strings. The parser goes line by line, holding one page under construction and
 * storing it when the next header or the end of the text arrives. Bad headers cost their own page
 * and leave a note, so the rest of the text still loads.
 */
#include "app/frame/vx_help.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sstream>

#include "lib/kt_global.h"
#include "platform/common/regular_file.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_format.h"
#include "platform/tk/tk_services.h"

namespace {

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// "@topic <number> <kind> <title>"; false when the header cannot be read.
bool ParseHeader(const std::string& line, int& number, VXHelpFile::Topic& topic, std::string& why) {
  // The caller has matched the six characters of "@topic", so substr(6) is valid even for a bare
  // "@topic", which then fails for lack of a number.
  std::istringstream in(line.substr(6));
  std::string num, kind;
  in >> num >> kind;
  if (num.empty()) {
    why = "ohne Nummer";
    return false;
  }
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(num.c_str(), &end, 10);
  // The whole word must be a number: "12x" leaves end at the "x". The INT_MAX test matters where
  // long is wider than int, as the value is narrowed below.
  if (*end != 0 || errno == ERANGE || value <= 0 || value > INT_MAX) {
    why = "ungültige Nummer '" + num + "'";
    return false;
  }
  if (kind != "text" && kind != "html") {
    why = "unbekannte Art '" + kind + "'";
    return false;
  }
  std::string title;
  std::getline(in, title);
  const size_t first = title.find_first_not_of(" \t");
  title = first == std::string::npos ? std::string() : title.substr(first);
  number = static_cast<int>(value);
  topic.title = title;
  topic.body.clear();
  topic.html = kind == "html";
  return true;
}

}  // namespace

std::unique_ptr<VXHelpFile> VXHelpFile::Open(const std::string& path) {
  std::string text;
  if (path.empty() ||
      regular_file::ReadAll(path.c_str(), static_cast<size_t>(kMaxFileSize), text) != regular_file::Read::kOk)
    return nullptr;
  return FromText(text, path);
}

std::string VXHelpFile::PathBesideProgram() { return KT_Global::GetProgramDir() + kFileName; }

std::unique_ptr<VXHelpFile> VXHelpFile::OpenBesideProgram() { return Open(KT_Global::FindFile(PathBesideProgram())); }

std::unique_ptr<VXHelpFile> VXHelpFile::FromText(const std::string& text, const std::string& path) {
  auto help = std::unique_ptr<VXHelpFile>(new VXHelpFile());
  help->path_ = path;
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  int current = 0;  // the page being read; 0: none (skipping)
  Topic topic;
  // Stores the page being read, without its trailing blank lines. With no page open it does
  // nothing, so it can run before every header and once more at the end.
  auto finish = [&] {
    if (current == 0) return;
    while (!topic.body.empty() && topic.body.back() == '\n') topic.body.pop_back();
    help->topics_[current] = topic;
    current = 0;
  };
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A blank, a tab or the line's end must follow, so "@topics" counts as body text.
    if (StartsWith(line, "@topic") && (line.size() == 6 || line[6] == ' ' || line[6] == '\t')) {
      finish();
      int number = 0;
      std::string why;
      if (ParseHeader(line, number, topic, why)) {
        current = number;
      } else {
        help->problems_.push_back("Zeile " + std::to_string(lineNumber) + ": " + why);
      }
      continue;
    }
    if (current == 0) continue;  // comments and skipped pages
    if (StartsWith(line, "@;")) continue;
    topic.body += line;
    topic.body += '\n';
  }
  finish();
  return help;
}

const VXHelpFile::Topic* VXHelpFile::FindTopic(int number) const {
  auto it = topics_.find(number);
  return it == topics_.end() ? nullptr : &it->second;
}

bool VXHelpFile::ShowTopic(int number) const {
  if (const Topic* t = FindTopic(number)) {
    tk::GetServices().ShowHelp(t->title, t->body, t->html);
    return true;
  }
  tk::GetServices().ShowHelp("Hilfe", tk::Format("Zu diesem Thema (%i) gibt es keine Hilfeseite.", number), false);
  return false;
}
