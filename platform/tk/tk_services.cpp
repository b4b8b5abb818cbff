/*
 * Provides the toolkit's services twice: QtServices shows real dialogs, timers, printers and
 * programs, while ScriptedServices records each request and takes its replies from queues filled
 * beforehand. Both share the print, screenshot and PDF helpers at the top. A print job is first
 * paginated and then drawn page by page with the same page measurements. Modal windows run in a
 * nested event loop that ends through the window's close notification. Timers hold bare Handler
 * pointers, so a handler must have its timers stopped before it is destroyed.
 */
#include "platform/tk/tk_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTextBrowser>
#include <QTimer>
#include <algorithm>
#include <map>
#include <vector>

#include "platform/tk/tk_core.h"
#include "platform/tk/tk_dialog.h"
#include "platform/tk/tk_qtcanvas.h"

namespace tk {

// ===========================================================================
// Printing

namespace {

// Measures the full sheet including margins, in pixels at the printer's resolution; this fits the
// full-page mode RunPrint sets.
PrinterInfo InfoOf(QPrinter& printer) {
  const QRect page = printer.pageLayout().fullRectPixels(printer.resolution());
  return PrinterInfo{page.width(), page.height(), printer.resolution(), printer.resolution()};
}

// Returns the number of pages finished, or -1 when the painter cannot start on the printer.
// Full-page mode is set first so that the origin is the corner of the sheet, as InfoOf assumes.
int RunPrint(QPrinter& printer, PrintJob& job) {
  printer.setFullPage(true);
  QPainter painter;
  if (!painter.begin(&printer)) return -1;
  const PrinterInfo info = InfoOf(printer);
  QtCanvas canvas(painter);
  const int pages = job.Paginate(canvas, info);
  for (int page = 0; page < pages; ++page) {
    // The printer starts on its first page, so a new one is asked for only from the second on:
    // three pages need two calls. If that fails for index 2, pages 0 and 1 are done and 2 is
    // returned.
    if (page > 0 && !printer.newPage()) {
      painter.end();
      return page;
    }
    // A new canvas sets the default font again, so a font chosen on one page or during pagination
    // does not carry over to the next.
    QtCanvas pageCanvas(painter);
    job.DrawPage(page, pageCanvas, info);
  }
  painter.end();
  return pages;
}

// Sets A4 and 300 dpi as the starting point for PDF output; callers with a chosen layout apply it
// afterwards, since setting the page size here would override its paper.
void SetupPdf(QPrinter& printer, const std::string& title, const std::string& path) {
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString(path));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setResolution(300);
  printer.setDocName(QString::fromStdString(title));
  printer.setCreator(QStringLiteral("quillory_de"));
}

// Parent for the dialogs below; null without an application or task window, which leaves a dialog
// without a parent.
QWidget* TaskWidget() {
  Application* app = Application::Get();
  return app && app->GetTaskWindow() ? app->GetTaskWindow()->GetFrameWidget() : nullptr;
}

QString Str(const std::string& s) { return QString::fromStdString(s); }

// A null window means the task window's frame. The target folder is created first, because saving
// does not create folders.
bool SaveGrab(const Window* window, const std::string& pngPath) {
  QWidget* w = window ? window->GetFrameWidget() : TaskWidget();
  if (!w) return false;
  QFileInfo(Str(pngPath)).dir().mkpath(QStringLiteral("."));
  return w->grab().save(Str(pngPath), "PNG");
}

// Starts argv[0] with the remaining entries as separate arguments, with no shell in between, so
// spaces and quotes need no escaping. Without a callback the program is detached and its end goes
// unnoticed. True means that it started, not that it succeeded.
bool Launch(const std::vector<std::string>& argv, Services::ProgramEnded ended) {
  if (argv.empty() || argv[0].empty()) return false;
  QStringList args;
  for (std::size_t i = 1; i < argv.size(); ++i) args << Str(argv[i]);
  if (!ended) return QProcess::startDetached(Str(argv[0]), args);
  // Watched: the process object has no parent and goes only when the
  // program has ended, so a program still running at our end is not
  // killed with it.
  auto* process = new QProcess;
  process->setProgram(Str(argv[0]));
  process->setArguments(args);
  process->setProcessChannelMode(QProcess::ForwardedChannels);
  process->setStandardInputFile(QProcess::nullDevice());
  QObject::connect(process, &QProcess::finished, process,
                   [process, ended](int code, QProcess::ExitStatus status) {
                     // The process object is still emitting its signal here, so it may only be
                     // deleted later, from the event loop.
                     process->deleteLater();
                     // Success means a normal exit with code 0; a crash or exit code 3 both report
                     // false.
                     ended(status == QProcess::NormalExit && code == 0);
                   });
  process->start();
  // Blocks until the program runs or fails to start. On failure the callback is not called, and
  // the false result is the only report.
  if (!process->waitForStarted()) {
    delete process;
    return false;
  }
  return true;
}

// A path handed to xdg-open must not read as an option.
std::string AsOperand(const std::string& path) {
  // A file named "-a.pdf" becomes "./-a.pdf", which names the same file.
  if (!path.empty() && path[0] == '-') return "./" + path;
  return path;
}

}  // namespace

namespace {
// A PDF run on the page layout the user chose (null: A4 upright).
int PrintToPdfOn(PrintJob& job, const std::string& title, const std::string& path, const QPageLayout* layout) {
  QPrinter printer(QPrinter::HighResolution);
  SetupPdf(printer, title, path);
  // Must follow SetupPdf, whose A4 page size would otherwise replace the chosen paper.
  if (layout) printer.setPageLayout(*layout);
  return RunPrint(printer, job);
}
}  // namespace

int PrintToPdf(PrintJob& job, const std::string& title, const std::string& path) {
  return PrintToPdfOn(job, title, path, nullptr);
}

// ===========================================================================
// QtServices

struct QtServices::Impl {
  // The QTimer is owned by Impl; the target is only borrowed.
  struct Timer {
    QTimer* timer;
    Handler* target;
  };
  std::map<long, Timer> timers;
  // Ids count up from 1 and are not reused, so a stale id cannot stop a newer timer.
  long next = 1;
  // Becomes null by itself if the browser is deleted elsewhere, and ShowHelp then builds a new
  // one.
  QPointer<QTextBrowser> help;
  QPrinter* printer = nullptr;
  // The page setup dialog has set the printer's page layout.
  bool pageSetUp = false;
  // Null until the page setup has been accepted once. The layout is copied into a member so that
  // the returned pointer outlives the call; the next call overwrites it.
  const QPageLayout* ChosenLayout() {
    if (!pageSetUp) return nullptr;
    layout = Printer().pageLayout();
    return &layout;
  }
  QPageLayout layout;
  ~Impl() {
    for (auto& [id, t] : timers) delete t.timer;
    delete printer;
    delete help.data();
  }
  // The printer is created on first use and then kept, so settings made in one dialog are still
  // there for the next print run.
  QPrinter& Printer() {
    if (!printer) printer = new QPrinter(QPrinter::HighResolution);
    return *printer;
  }
};

QtServices::QtServices() : impl_(new Impl) {}
QtServices::~QtServices() { delete impl_; }

// Marks in each label the first letter or digit that no earlier label has taken, ignoring case,
// with Qt's "&". {"Save", "Skip", "As"} gives "&Save", "S&kip" and "&As", since s is gone by the
// second label. A label with no free character stays unmarked, and an empty one stays empty.
std::vector<std::string> WithAccessKeys(const std::vector<std::string>& labels) {
  std::vector<std::string> out;
  std::vector<QChar> taken;
  for (const std::string& label : labels) {
    const QString text = QString::fromStdString(label);
    int at = -1;
    for (int i = 0; i < text.size() && at < 0; ++i) {
      const QChar c = text[i].toLower();
      if (c.isLetterOrNumber() && std::find(taken.begin(), taken.end(), c) == taken.end()) at = i;
    }
    QString marked;
    for (int i = 0; i < text.size(); ++i) {
      if (i == at) marked += '&';
      marked += text[i];
      // Qt shows "&&" as one ampersand, so a literal one is doubled: "R&D" becomes "&R&&D".
      if (text[i] == '&') marked += '&';
    }
    if (at >= 0) taken.push_back(text[at].toLower());
    out.push_back(marked.toStdString());
  }
  return out;
}

void QtServices::MessageBox(BoxKind kind, const std::string& text) {
  const QMessageBox::Icon icon = kind == BoxKind::Error     ? QMessageBox::Critical
                                 : kind == BoxKind::Warning ? QMessageBox::Warning
                                                            : QMessageBox::Information;
  QMessageBox box(icon, QString(), Str(text), QMessageBox::NoButton, TaskWidget());
  QPushButton* ok = box.addButton(Str(WithAccessKeys({"OK"})[0]), QMessageBox::AcceptRole);
  box.setDefaultButton(ok);
  // With OK as the escape button too, Escape closes the box like Enter does.
  box.setEscapeButton(ok);
  box.exec();
}

// Empty yes and no labels fall back to "Ja" and "Nein"; an empty cancel label leaves that button
// out. Closing the box without choosing counts as Cancel if that button exists, otherwise as No,
// so callers that offer no Cancel never receive it.
Answer QtServices::Ask(const std::string& text, const std::string& yes, const std::string& no,
                       const std::string& cancel) {
  const std::vector<std::string> labels =
      WithAccessKeys({yes.empty() ? "Ja" : yes, no.empty() ? "Nein" : no, cancel});
  QMessageBox box(QMessageBox::Question, QString(), Str(text), QMessageBox::NoButton, TaskWidget());
  QPushButton* y = box.addButton(Str(labels[0]), QMessageBox::YesRole);
  QPushButton* n = box.addButton(Str(labels[1]), QMessageBox::NoRole);
  QPushButton* c = cancel.empty() ? nullptr : box.addButton(Str(labels[2]), QMessageBox::RejectRole);
  box.setDefaultButton(y);
  if (c) box.setEscapeButton(c);
  box.exec();
  if (box.clickedButton() == y) return Answer::Yes;
  if (box.clickedButton() == n) return Answer::No;
  return c ? Answer::Cancel : Answer::No;
}

// Returns no value on cancel, which keeps it apart from an accepted empty text.
std::optional<std::string> QtServices::PromptText(const std::string& prompt, const std::string& initial,
                                                  const std::string& title) {
  QInputDialog box(TaskWidget());
  box.setInputMode(QInputDialog::TextInput);
  box.setLabelText(Str(prompt));
  box.setTextValue(Str(initial));
  // Without a title the prompt serves as one, less its outer spaces and closing colons: "Name: "
  // becomes "Name".
  QString shownTitle = Str(title.empty() ? prompt : title).trimmed();
  while (shownTitle.endsWith(QLatin1Char(':'))) shownTitle.chop(1);
  box.setWindowTitle(shownTitle);
  // Gives the entry field the prompt as its accessible name, so that assistive tools can announce
  // it.
  if (auto* field = box.findChild<QLineEdit*>()) field->setAccessibleName(Str(prompt).trimmed());
  if (box.exec() != QDialog::Accepted) return std::nullopt;
  return box.textValue().toStdString();
}

namespace {
QString Filter(const FileRequest& r) {
  if (r.fileType.empty()) return QString();
  const QString t = Str(r.fileType);
  // For the type "pdf" this gives "PDF (*.pdf *.PDF);;* (*)": both spellings, because file names
  // can be case-sensitive, and then all files as a second choice.
  return QStringLiteral("%1 (*.%2 *.%3);;* (*)").arg(t.toUpper(), t.toLower(), t.toUpper());
}
// Joins folder and name, so "/tmp" and "a.txt" give "/tmp/a.txt"; either one alone is used as it
// is.
QString StartPath(const FileRequest& r) {
  QString dir = Str(r.initialDir);
  if (r.initialName.empty()) return dir;
  return dir.isEmpty() ? Str(r.initialName) : QDir(dir).filePath(Str(r.initialName));
}
}  // namespace

std::optional<std::string> QtServices::OpenFile(const FileRequest& request) {
  const QString f = QFileDialog::getOpenFileName(TaskWidget(), Str(request.prompt), StartPath(request), Filter(request));
  // Qt returns an empty name when the user cancels.
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<std::string> QtServices::SaveFile(const FileRequest& request) {
  const QString f = QFileDialog::getSaveFileName(TaskWidget(), Str(request.prompt), StartPath(request), Filter(request));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

std::optional<std::string> QtServices::BrowseFolder(const std::string& title, const std::string& start) {
  const QString f = QFileDialog::getExistingDirectory(TaskWidget(), Str(title), Str(start));
  if (f.isEmpty()) return std::nullopt;
  return f.toStdString();
}

// Returns the id to pass to StopTimer, or -1 for a null target or a period of 0 or less. The timer
// repeats until it is stopped.
long QtServices::StartTimer(Handler* target, int milliseconds) {
  if (!target || milliseconds <= 0) return -1;
  const long id = impl_->next++;
  auto* t = new QTimer;
  t->setInterval(milliseconds);
  QObject::connect(t, &QTimer::timeout, t, [this, id] {
    auto it = impl_->timers.find(id);
    // DoTimer may stop this very timer and so erase the entry; the iterator must not be used after
    // the call.
    if (it != impl_->timers.end()) it->second.target->DoTimer(id);
    if (Application* app = Application::Get()) app->ScheduleFlush();
  });
  impl_->timers[id] = Impl::Timer{t, target};
  t->start();
  return id;
}

void QtServices::StopTimer(long id) {
  auto it = impl_->timers.find(id);
  if (it == impl_->timers.end()) return;
  it->second.timer->stop();
  // StopTimer can be called from within the timer's own timeout, where deleting the QTimer at once
  // would destroy the sender of the running signal.
  it->second.timer->deleteLater();
  impl_->timers.erase(it);
}

void QtServices::StopTimersOf(Handler* target) {
  for (auto it = impl_->timers.begin(); it != impl_->timers.end();) {
    if (it->second.target == target) {
      it->second.timer->stop();
      it->second.timer->deleteLater();
      // Erasing yields the next entry, so the loop advances by itself only in the other branch.
      it = impl_->timers.erase(it);
    } else {
      ++it;
    }
  }
}

// Blocks until the window closes, while events go on being handled. The window object must survive
// its own closing, because its notification is cleared afterwards.
void QtServices::RunModal(Window& window) {
  if (!window.IsOpen()) return;
  Application* app = Application::Get();
  QEventLoop loop;
  window.SetCloseNotify([&loop] { loop.quit(); });
  if (app) app->EnterModal();
  if (QWidget* f = window.GetFrameWidget()) {
    f->setWindowModality(Qt::ApplicationModal);
    f->show();
    f->raise();
    f->activateWindow();
  }
  // Quitting a loop that has not started has no effect, so a window that closed while being shown
  // must not enter it; nothing would end the wait.
  if (window.IsOpen()) loop.exec();
  // The notification refers to the local loop and must not outlive this call.
  window.SetCloseNotify(nullptr);  // the loop ends here, whatever ended it
  if (app) app->LeaveModal();
}

// Handles the events now waiting and returns without waiting for more. Handlers can run inside
// this call, so the caller's state may have changed when it returns.
void QtServices::PumpMessages() { QCoreApplication::processEvents(QEventLoop::AllEvents); }

PrinterInfo QtServices::GetPrinterInfo() {
  if (!pdfOutput_.empty()) {
    // Sets up a throwaway printer just as Print does for PDF output, so the measurements agree
    // with the later run.
    QPrinter p(QPrinter::HighResolution);
    SetupPdf(p, "", pdfOutput_);
    if (const QPageLayout* layout = impl_->ChosenLayout()) p.setPageLayout(*layout);
    return InfoOf(p);
  }
  return InfoOf(impl_->Printer());
}

// The page setup (paper, orientation, margins) of the printer that later
// print runs use.
bool QtServices::PrinterSetup() {
  QPageSetupDialog d(&impl_->Printer(), TaskWidget());
  if (d.exec() != QDialog::Accepted) return false;
  // Noted only on acceptance; from then on PDF runs also take the layout from this printer instead
  // of plain A4.
  impl_->pageSetUp = true;
  return true;
}

bool QtServices::Print(const std::string& title, PrintJob& job) {
  // With a PDF path set, no dialog appears. The page count is turned into success or failure here:
  // -1 is the failure, and 0 pages still count as success.
  if (!pdfOutput_.empty()) return PrintToPdfOn(job, title, pdfOutput_, impl_->ChosenLayout()) >= 0;
  QPrinter& printer = impl_->Printer();
  printer.setDocName(Str(title));
  QPrintDialog d(&printer, TaskWidget());
  // The dialog writes the user's choices into the shared printer, which RunPrint then uses.
  if (d.exec() != QDialog::Accepted) return false;
  return RunPrint(printer, job) >= 0;
}

void QtServices::ShowHelp(const std::string& title, const std::string& body, bool html) {
  if (!impl_->help) {
    impl_->help = new QTextBrowser;
    // Closing only hides the browser, so one window is reused with new content by later calls.
    impl_->help->setAttribute(Qt::WA_DeleteOnClose, false);
    impl_->help->resize(520, 420);
    // Escape closes the help as it closes a dialog.
    auto* close = new QShortcut(QKeySequence(Qt::Key_Escape), impl_->help);
    QObject::connect(close, &QShortcut::activated, impl_->help, &QWidget::close);
  }
  impl_->help->setWindowTitle(Str(title));
  if (html) impl_->help->setHtml(Str(body)); else impl_->help->setPlainText(Str(body));
  impl_->help->show();
  impl_->help->raise();
  impl_->help->activateWindow();
}

bool QtServices::OpenDocument(const std::string& path, ProgramEnded ended) {
  if (path.empty()) return false;
  // The callback, if given, reports the end of xdg-open itself.
  return Launch({"xdg-open", AsOperand(path)}, std::move(ended));
}

bool QtServices::StartProgram(const std::vector<std::string>& argv, ProgramEnded ended) {
  return Launch(argv, std::move(ended));
}

void QtServices::SetClipboardText(const std::string& text) { QGuiApplication::clipboard()->setText(Str(text)); }

std::string QtServices::GetClipboardText() { return QGuiApplication::clipboard()->text().toStdString(); }

bool QtServices::SaveScreenshot(const Window* window, const std::string& pngPath) { return SaveGrab(window, pngPath); }

// ===========================================================================
// ScriptedServices

ScriptedServices::ScriptedServices() = default;
ScriptedServices::~ScriptedServices() = default;

// Replies are used up in the order they were queued. Questions take only answers, so a cancelled
// question is queued as Answer::Cancel; QueueCancel serves the text and file calls.
void ScriptedServices::QueueAnswer(Answer a) { replies_.push_back(Reply{Reply::AnswerReply, a, {}}); }
void ScriptedServices::QueueText(const std::string& text) { replies_.push_back(Reply{Reply::TextReply, Answer::Cancel, text}); }
void ScriptedServices::QueueCancel() { replies_.push_back(Reply{Reply::CancelReply, Answer::Cancel, {}}); }
void ScriptedServices::QueueModal(std::function<void(Window&)> script) { modals_.push_back(std::move(script)); }

std::vector<std::string> ScriptedServices::ShownTexts(const std::string& what) const {
  std::vector<std::string> r;
  for (const Shown& s : shown_) {
    if (s.what == what) r.push_back(s.text);
  }
  return r;
}

// Hands out the front reply if its kind fits the call. An empty queue is noted as a problem unless
// unscripted calls are set to cancel.
std::optional<ScriptedServices::Reply> ScriptedServices::Take(bool wantAnswer, const std::string& call) {
  if (replies_.empty()) {
    if (!cancelUnscripted_) problems_.push_back("no reply queued for " + call);
    return std::nullopt;
  }
  Reply r = replies_.front();
  // A reply of the wrong kind is noted but stays at the front, so a later call of the right kind
  // can still take it.
  if ((r.kind == Reply::AnswerReply) != wantAnswer) {
    problems_.push_back("queued reply does not fit " + call);
    return std::nullopt;
  }
  replies_.pop_front();
  return r;
}

void ScriptedServices::MessageBox(BoxKind kind, const std::string& text) {
  // The kind's number is the index, so these words must stay in the order of the BoxKind values.
  static const char* names[] = {"error", "warning", "info"};
  shown_.push_back(Shown{names[static_cast<int>(kind)], text});
}

Answer ScriptedServices::Ask(const std::string& text, const std::string&, const std::string&,
                             const std::string& cancel) {
  shown_.push_back(Shown{"ask", text});
  auto r = Take(true, "question \"" + text + "\"");
  // Without a usable reply the question ends as if dismissed: Cancel where offered, otherwise No,
  // the same rule as in QtServices.
  if (!r) return cancel.empty() ? Answer::No : Answer::Cancel;
  if (r->answer == Answer::Cancel && cancel.empty()) return Answer::No;
  return r->answer;
}

// Shared path of the prompt, file and folder calls: records the request under its kind, then takes
// a reply. A queued cancel and a missing reply both come back as no value.
std::optional<std::string> ScriptedServices::TextCall(const std::string& what, const std::string& text) {
  shown_.push_back(Shown{what, text});
  auto r = Take(false, what + " \"" + text + "\"");
  if (!r || r->kind == Reply::CancelReply) return std::nullopt;
  return r->text;
}

std::optional<std::string> ScriptedServices::PromptText(const std::string& prompt, const std::string&,
                                                        const std::string&) {
  return TextCall("prompt", prompt);
}
std::optional<std::string> ScriptedServices::OpenFile(const FileRequest& request) {
  return TextCall("open", request.prompt);
}
std::optional<std::string> ScriptedServices::SaveFile(const FileRequest& request) {
  return TextCall("save", request.prompt);
}
std::optional<std::string> ScriptedServices::BrowseFolder(const std::string& title, const std::string&) {
  return TextCall("folder", title);
}

// Accepts and refuses the same arguments as the Qt timer, but no clock runs; the timer acts only
// when FireTimer is called.
long ScriptedServices::StartTimer(Handler* target, int milliseconds) {
  if (!target || milliseconds <= 0) return -1;
  const long id = nextTimer_++;
  timers_[id] = Timer{target, milliseconds};
  return id;
}

void ScriptedServices::StopTimer(long id) { timers_.erase(id); }

void ScriptedServices::StopTimersOf(Handler* target) {
  for (auto it = timers_.begin(); it != timers_.end();) {
    it = it->second.target == target ? timers_.erase(it) : std::next(it);
  }
}

std::vector<long> ScriptedServices::GetTimers() const {
  std::vector<long> r;
  for (const auto& [id, t] : timers_) r.push_back(id);
  return r;
}

std::vector<long> ScriptedServices::GetTimersOf(const Handler* target) const {
  std::vector<long> r;
  for (const auto& [id, t] : timers_) {
    if (t.target == target) r.push_back(id);
  }
  return r;
}

// 0 stands for an unknown id, which is unambiguous because StartTimer refuses periods of 0 or
// less.
int ScriptedServices::GetTimerPeriod(long id) const {
  auto it = timers_.find(id);
  return it == timers_.end() ? 0 : it->second.period;
}

bool ScriptedServices::FireTimer(long id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  // The handler may stop this timer, so the entry is not touched after the call.
  it->second.target->DoTimer(id);
  if (Application* app = Application::Get()) {
    app->ScheduleFlush();
    app->FlushClosed();
  }
  return true;
}

// Shows the window and runs the next queued script on it from inside an event loop, then makes
// sure the window is closed before returning.
void ScriptedServices::RunModal(Window& window) {
  if (!window.IsOpen()) return;
  Application* app = Application::Get();
  std::function<void(Window&)> script;
  if (!modals_.empty()) {
    script = std::move(modals_.front());
    // Taken off the queue before it runs, so a script that opens another modal window gets the
    // next script for it.
    modals_.pop_front();
  }
  QEventLoop loop;
  bool done = false;
  window.SetCloseNotify([&] {
    done = true;
    loop.quit();
  });
  if (app) app->EnterModal();
  if (QWidget* f = window.GetFrameWidget()) f->show();
  // The pending call below is tied to this object and is dropped with it, so it cannot run later
  // on locals that are gone.
  QObject context;
  QTimer::singleShot(0, &context, [&] {
    if (script) {
      script(window);
    } else if (cancelUnscripted_) {
      shown_.push_back(Shown{"modal", window.GetTitle()});
    } else {
      problems_.push_back("no modal script queued for \"" + window.GetTitle() + "\"");
    }
    if (!done && window.IsOpen()) {
      // A script is expected to close its window. The window is closed here in either case, or the
      // caller would wait forever.
      if (script && !cancelUnscripted_) problems_.push_back("modal script left \"" + window.GetTitle() + "\" open");
      // A dialog first gets the chance to cancel in its own way; CloseNow follows only if it is
      // still open.
      if (auto* d = dynamic_cast<Dialog*>(&window)) d->RequestCancel();
      if (window.IsOpen()) window.CloseNow();
    }
    loop.quit();
  });
  // Skipped when the window closed while being shown, since the quit sent then would be lost.
  if (!done) loop.exec();
  window.SetCloseNotify(nullptr);
  if (app) app->LeaveModal();
}

void ScriptedServices::PumpMessages() {
  ++pumps_;
  // The flag keeps a hook that itself pumps messages from calling itself without end; such inner
  // calls are still counted and still process events.
  if (pumpHook_ && !inPumpHook_) {
    inPumpHook_ = true;
    pumpHook_();
    inPumpHook_ = false;
  }
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}

// Always measures A4 at 300 dpi, whatever printers the machine has. Nothing is written, as no
// painter is started.
PrinterInfo ScriptedServices::GetPrinterInfo() {
  QPrinter p(QPrinter::HighResolution);
  SetupPdf(p, "", pdfOutput_.empty() ? std::string("/dev/null") : pdfOutput_);
  return InfoOf(p);
}

bool ScriptedServices::PrinterSetup() {
  shown_.push_back(Shown{"printsetup", ""});
  return true;
}

bool ScriptedServices::Print(const std::string& title, PrintJob& job) {
  shown_.push_back(Shown{"print", title});
  if (pdfOutput_.empty()) {
    // Lay the job out on an image that measures like an A4 page at 300 dpi
    // (what is drawn outside it is dropped).
    QImage page(16, 16, QImage::Format_RGB32);
    // 300 dots per inch divided by 0.0254 metres per inch is 11811 per metre. Text is thus
    // measured as on a 300 dpi page, although the image has only 16 by 16 pixels.
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    page.fill(Qt::white);
    QPainter painter(&page);
    QtCanvas canvas(painter);
    // A4 is 210 by 297 mm, which at 300 dpi is 2480 by 3508 pixels.
    const PrinterInfo info{2480, 3508, 300, 300};
    printedPages_ = job.Paginate(canvas, info);
    for (int i = 0; i < printedPages_; ++i) job.DrawPage(i, canvas, info);
    return true;
  }
  printedPages_ = PrintToPdf(job, title, pdfOutput_);
  return printedPages_ >= 0;
}

void ScriptedServices::ShowHelp(const std::string& title, const std::string& body, bool) {
  shown_.push_back(Shown{"help", title + "\n" + body});
}

bool ScriptedServices::OpenDocument(const std::string& path, ProgramEnded ended) {
  shown_.push_back(Shown{"document", path});
  // The outcome is fixed when the program starts; changing the setting later does not affect
  // callbacks already waiting.
  if (openResult_ && ended) running_.emplace_back(std::move(ended), !startedFail_);
  return openResult_;
}

bool ScriptedServices::StartProgram(const std::vector<std::string>& argv, ProgramEnded ended) {
  programs_.push_back(argv);
  shown_.push_back(Shown{"program", argv.empty() ? std::string() : argv[0]});
  // An empty command fails here as it does in Launch, but the attempt is still recorded, with an
  // empty text.
  const bool started = startResult_ && !argv.empty();
  if (started && ended) running_.emplace_back(std::move(ended), !startedFail_);
  return started;
}

void ScriptedServices::EndStartedPrograms() {
  std::vector<std::pair<ProgramEnded, bool>> ending;
  // The list is emptied before the callbacks run, so one that starts another program does not
  // disturb the loop; that program ends at the next call.
  ending.swap(running_);
  for (auto& [ended, ok] : ending) ended(ok);
}

// Kept in a member, so the desktop's real clipboard is neither read nor changed.
void ScriptedServices::SetClipboardText(const std::string& text) { clipboard_ = text; }
std::string ScriptedServices::GetClipboardText() { return clipboard_; }

bool ScriptedServices::SaveScreenshot(const Window* window, const std::string& pngPath) {
  return SaveGrab(window, pngPath);
}

}  // namespace tk
