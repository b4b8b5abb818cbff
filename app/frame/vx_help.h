// The program's help file ("quillhelp.hlp" beside the program): topic pages
// by number, each plain text or HTML, shown in the help window.
//
// Format (UTF-8 text):
//   ; a comment line (only outside a page's body: "@;" inside one)
//   @topic 10208 text Systemeinstellungen
//   the page's lines, up to the next "@topic" line
//   @topic 10206 html CD schreiben
//   <p>...</p>
// A header that cannot be read (no number, a number out of range, a kind
// other than text or html) is skipped with its page and noted in
// GetProblems(); a later page with the same number replaces the earlier one.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

class VXHelpFile {
 public:
  static constexpr const char* kFileName = "quillhelp.hlp";
  // Larger files are refused.
  static constexpr long long kMaxFileSize = 16ll * 1024 * 1024;

  struct Topic {
    std::string title;
    std::string body;
    bool html = false;
  };

  // The file read; null when it cannot be read or is too large.
  static std::unique_ptr<VXHelpFile> Open(const std::string& path);
  // Where the program looks for its help file: kFileName in the program's
  // folder.
  static std::string PathBesideProgram();
  // The help file beside the program (matched without case); null when
  // there is none.
  static std::unique_ptr<VXHelpFile> OpenBesideProgram();
  // Parses help text.
  static std::unique_ptr<VXHelpFile> FromText(const std::string& text, const std::string& path = std::string());

  const std::string& GetPath() const { return path_; }
  const Topic* FindTopic(int number) const;
  int CountTopics() const { return static_cast<int>(topics_.size()); }
  const std::map<int, Topic>& GetTopics() const { return topics_; }
  const std::vector<std::string>& GetProblems() const { return problems_; }

  // Shows the topic in the help window; a number the file lacks shows a
  // page that says so. False for a missing topic.
  bool ShowTopic(int number) const;

 private:
  std::string path_;
  std::map<int, Topic> topics_;
  std::vector<std::string> problems_;
};
