// Every box, question, prompt, file and folder dialog, timer, modal run,
// print run, help display, document opening, program start, clipboard use
// and screenshot goes through tk::Services. QtServices shows the real
// thing; ScriptedServices answers from a queue and records what was shown,
// so tests run headless and never block.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/tk/tk_canvas.h"

namespace tk {

class Handler;
class Window;

enum class BoxKind { Error, Warning, Info };
enum class Answer { Yes, No, Cancel };

struct FileRequest {
  std::string prompt;
  std::string initialDir;   // folder to start in
  std::string initialName;  // file name offered
  std::string fileType;     // extension to filter on, without dot; empty: all
};

// What a print run prints: the pages, drawn on a canvas in printer pixels.
struct PrinterInfo {
  int pageWidth = 0;   // pixels
  int pageHeight = 0;
  int dpiX = 0;
  int dpiY = 0;
};

class PrintJob {
 public:
  virtual ~PrintJob() = default;
  // Number of pages; measures text on the canvas.
  virtual int Paginate(Canvas& canvas, const PrinterInfo& info) = 0;
  // Page from 0.
  virtual void DrawPage(int page, Canvas& canvas, const PrinterInfo& info) = 0;
};

// Button labels with an access key each ({"Ja", "Alle", "Abbruch"} give
// "&Ja", "&Alle", "A&bbruch"): the first letter of a label that no earlier
// label took, else its next free letter; "&" in a label stays a plain "&".
std::vector<std::string> WithAccessKeys(const std::vector<std::string>& labels);

// Prints a job into a PDF file (A4, 300 dpi); the number of pages printed,
// -1 when the file could not be written.
int PrintToPdf(PrintJob& job, const std::string& title, const std::string& path);

class Services {
 public:
  virtual ~Services() = default;

  virtual void MessageBox(BoxKind kind, const std::string& text) = 0;
  // A question with up to three buttons; an empty cancel text: two buttons.
  virtual Answer Ask(const std::string& text, const std::string& yes, const std::string& no,
                     const std::string& cancel) = 0;
  // A line of text asked for in a box titled title (the prompt when empty);
  // the field is named by the prompt.
  virtual std::optional<std::string> PromptText(const std::string& prompt, const std::string& initial,
                                                const std::string& title = std::string()) = 0;
  // Full path of the chosen file; nullopt when cancelled.
  virtual std::optional<std::string> OpenFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> SaveFile(const FileRequest& request) = 0;
  virtual std::optional<std::string> BrowseFolder(const std::string& title,
                                                  const std::string& start) = 0;

  // Timers deliver target->DoTimer(id) every period until stopped.
  virtual long StartTimer(Handler* target, int milliseconds) = 0;
  virtual void StopTimer(long id) = 0;
  virtual void StopTimersOf(Handler* target) = 0;

  // Runs a window modally until it closes.
  virtual void RunModal(Window& window) = 0;
  // Dispatches waiting window messages, then returns.
  virtual void PumpMessages() = 0;

  virtual PrinterInfo GetPrinterInfo() = 0;
  // The page setup (paper, orientation, margins); later print runs use
  // what was chosen. False when cancelled.
  virtual bool PrinterSetup() = 0;
  virtual bool Print(const std::string& title, PrintJob& job) = 0;

  // A help page (plain text or HTML) in the help window.
  virtual void ShowHelp(const std::string& title, const std::string& body, bool html) = 0;
  // What a watched program reports when it ends (on this thread): ok is
  // false when it ended with an exit code other than 0 or by a signal, as
  // a desktop opener does that found no program for what it was given.
  using ProgramEnded = std::function<void(bool ok)>;
  // Opens a document with the desktop's program (xdg-open). False when the
  // opener cannot be started; ended, when given, watches the opener.
  virtual bool OpenDocument(const std::string& path, ProgramEnded ended = {}) = 0;
  // Starts a program from an argument vector; never through a shell. With
  // ended given, the program is watched; one still running when this
  // program ends is left running.
  virtual bool StartProgram(const std::vector<std::string>& argv, ProgramEnded ended = {}) = 0;

  virtual void SetClipboardText(const std::string& text) = 0;
  virtual std::string GetClipboardText() = 0;

  // A PNG of a window (null: the task window) or of the screen.
  virtual bool SaveScreenshot(const Window* window, const std::string& pngPath) = 0;
};

class QtServices : public Services {
 public:
  QtServices();
  ~QtServices() override;
  void MessageBox(BoxKind kind, const std::string& text) override;
  Answer Ask(const std::string& text, const std::string& yes, const std::string& no,
             const std::string& cancel) override;
  std::optional<std::string> PromptText(const std::string& prompt, const std::string& initial,
                                        const std::string& title = std::string()) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> SaveFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& start) override;
  long StartTimer(Handler* target, int milliseconds) override;
  void StopTimer(long id) override;
  void StopTimersOf(Handler* target) override;
  void RunModal(Window& window) override;
  void PumpMessages() override;
  PrinterInfo GetPrinterInfo() override;
  bool PrinterSetup() override;
  bool Print(const std::string& title, PrintJob& job) override;
  void ShowHelp(const std::string& title, const std::string& body, bool html) override;
  bool OpenDocument(const std::string& path, ProgramEnded ended = {}) override;
  bool StartProgram(const std::vector<std::string>& argv, ProgramEnded ended = {}) override;
  void SetClipboardText(const std::string& text) override;
  std::string GetClipboardText() override;
  bool SaveScreenshot(const Window* window, const std::string& pngPath) override;

  // Print into this PDF file instead of asking for a printer (empty: ask).
  void SetPdfOutput(const std::string& path) { pdfOutput_ = path; }

 private:
  struct Impl;
  Impl* impl_;
  std::string pdfOutput_;
};

// Answers from a queue and records everything. Nothing blocks: a modal run
// calls the next queued modal script inside a real modal loop and, when the
// window is still open afterwards (or no script was queued), presses its
// cancel and records a problem.
class ScriptedServices : public Services {
 public:
  struct Shown {
    std::string what;  // "error", "warning", "info", "ask", "prompt", "open", "save",
                       // "folder", "help", "print", "printsetup", "document", "program"
    std::string text;
  };

  ScriptedServices();
  ~ScriptedServices() override;

  // Replies, taken in order by the next call of the matching kind.
  void QueueAnswer(Answer a);
  void QueueText(const std::string& text);  // prompt, file or folder: OK with this
  void QueueCancel();                       // prompt, file or folder: cancelled
  void QueueModal(std::function<void(Window&)> script);
  // Runs inside every PumpMessages (e.g. to press Cancel during a job).
  void SetPumpHook(std::function<void()> hook) { pumpHook_ = std::move(hook); }
  // Print runs also go into this PDF file.
  void SetPdfOutput(const std::string& path) { pdfOutput_ = path; }
  void SetStartProgramResult(bool ok) { startResult_ = ok; }
  // A walk through many commands: a modal run without a script is shown as
  // "modal" with its title and cancelled, a question or file dialog
  // without a reply is cancelled, neither counting as a problem.
  void SetCancelUnscripted(bool on) { cancelUnscripted_ = on; }
  void SetOpenDocumentResult(bool ok) { openResult_ = ok; }
  // Watched programs and documents started from now on end with a failure
  // (the desktop has no program for them) or succeed.
  void SetStartedProgramsFail(bool fail) { startedFail_ = fail; }
  // Ends every watched start so far, in the order of the starts.
  void EndStartedPrograms();

  const std::vector<Shown>& GetShown() const { return shown_; }
  std::vector<std::string> ShownTexts(const std::string& what) const;
  void ClearShown() { shown_.clear(); }
  // Calls that found no reply of their kind, scripts that left a window
  // open and similar mistakes of a test.
  const std::vector<std::string>& GetProblems() const { return problems_; }
  void ClearProblems() { problems_.clear(); }
  const std::vector<std::vector<std::string>>& GetStartedPrograms() const { return programs_; }
  int GetPumpCount() const { return pumps_; }
  int GetPrintedPages() const { return printedPages_; }

  // Timers: fired by hand.
  std::vector<long> GetTimers() const;
  std::vector<long> GetTimersOf(const Handler* target) const;
  int GetTimerPeriod(long id) const;
  // Delivers one tick; false when the timer does not exist.
  bool FireTimer(long id);

  void MessageBox(BoxKind kind, const std::string& text) override;
  Answer Ask(const std::string& text, const std::string& yes, const std::string& no,
             const std::string& cancel) override;
  std::optional<std::string> PromptText(const std::string& prompt, const std::string& initial,
                                        const std::string& title = std::string()) override;
  std::optional<std::string> OpenFile(const FileRequest& request) override;
  std::optional<std::string> SaveFile(const FileRequest& request) override;
  std::optional<std::string> BrowseFolder(const std::string& title, const std::string& start) override;
  long StartTimer(Handler* target, int milliseconds) override;
  void StopTimer(long id) override;
  void StopTimersOf(Handler* target) override;
  void RunModal(Window& window) override;
  void PumpMessages() override;
  PrinterInfo GetPrinterInfo() override;
  bool PrinterSetup() override;
  bool Print(const std::string& title, PrintJob& job) override;
  void ShowHelp(const std::string& title, const std::string& body, bool html) override;
  bool OpenDocument(const std::string& path, ProgramEnded ended = {}) override;
  bool StartProgram(const std::vector<std::string>& argv, ProgramEnded ended = {}) override;
  void SetClipboardText(const std::string& text) override;
  std::string GetClipboardText() override;
  bool SaveScreenshot(const Window* window, const std::string& pngPath) override;

 private:
  struct Reply {
    enum Kind { AnswerReply, TextReply, CancelReply } kind;
    Answer answer = Answer::Cancel;
    std::string text;
  };
  std::optional<Reply> Take(bool wantAnswer, const std::string& call);
  std::optional<std::string> TextCall(const std::string& what, const std::string& text);

  struct Timer {
    Handler* target;
    int period;
  };
  std::deque<Reply> replies_;
  std::deque<std::function<void(Window&)>> modals_;
  std::function<void()> pumpHook_;
  std::vector<Shown> shown_;
  std::vector<std::string> problems_;
  std::vector<std::vector<std::string>> programs_;
  std::map<long, Timer> timers_;
  long nextTimer_ = 1;
  std::string clipboard_;
  std::string pdfOutput_;
  bool startResult_ = true;
  bool openResult_ = true;
  bool startedFail_ = false;
  std::vector<std::pair<ProgramEnded, bool>> running_;
  bool cancelUnscripted_ = false;
  int pumps_ = 0;
  int printedPages_ = 0;
  bool inPumpHook_ = false;
};

}  // namespace tk
