// The program's own start-up on a folder given with -D, in this process, on
// the real Qt services: how long until the first window is painted, the
// longest time between two message pumps while the folder is read (the
// window does not answer for that long), the time from the last pump until
// the project stands (its names are made then, without pumps), how many
// entries it holds, and the peak memory.
//
//   bench_open_folder --generate DIR COUNT   makes DIR with COUNT empty files
//   bench_open_folder DIR                    starts the program with -D DIR
//
// Without a display it runs on Qt's offscreen platform. The start-up
// picture closes at once, and boxes are counted, not shown.
#include <QApplication>
#include <QEvent>
#include <QObject>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/vx_app_main.h"
#include "bench/empty_file.h"
#include "app/frame/vx_startwin.h"
#include "app/project/vx_prjdoc.h"
#include "platform/tk/tk_core.h"
#include "platform/tk/tk_services.h"
#include "project/cdproject.h"
#include "project/filenode.h"
#include "project/isotrack.h"

namespace {

using Clock = std::chrono::steady_clock;
const Clock::time_point g_start = Clock::now();

double Ms(Clock::time_point t) { return std::chrono::duration<double, std::milli>(t - g_start).count(); }

struct Figures {
  Clock::time_point firstPaint{};
  Clock::time_point lastPump{};
  double longestGapMs = 0;
  int pumps = 0;
  int boxes = 0;
  std::string firstBox;
};
Figures g_figures;

// Notes the first paint of any window.
class PaintWatch : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && g_figures.firstPaint == Clock::time_point{})
      g_figures.firstPaint = Clock::now();
    return QObject::eventFilter(watched, event);
  }
};

// Notes the time since the window last answered (its first paint, or the
// last pump after it).
void NoteGap(Clock::time_point now) {
  if (g_figures.firstPaint == Clock::time_point{}) return;
  const Clock::time_point since = std::max(g_figures.firstPaint, g_figures.lastPump);
  const double gap = std::chrono::duration<double, std::milli>(now - since).count();
  if (gap > g_figures.longestGapMs) g_figures.longestGapMs = gap;
}

// The real services, but the start-up picture closes at once and boxes are
// counted; every pump is timed.
class BenchServices : public tk::QtServices {
 public:
  void RunModal(tk::Window& window) override {
    if (dynamic_cast<VXStartupWindow*>(&window)) {
      window.CloseNow();
      return;
    }
    tk::QtServices::RunModal(window);
  }
  void MessageBox(tk::BoxKind, const std::string& text) override {
    if (g_figures.boxes++ == 0) g_figures.firstBox = text;
  }
  void PumpMessages() override {
    NoteGap(Clock::now());
    ++g_figures.pumps;
    tk::QtServices::PumpMessages();
    g_figures.lastPump = Clock::now();
  }
};

int Generate(const std::string& dir, long count) {
  if (::mkdir(dir.c_str(), 0755) != 0) {
    std::perror(dir.c_str());
    return 1;
  }
  for (long i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/datei_%07ld.txt", i);
    if (!bench::MakeEmptyFile(dir + name)) return 1;
  }
  return 0;
}

int64_t Entries(const FileNode* dir) {
  int64_t n = 0;
  for (Node* c : dir->GetChildren()) {
    ++n;
    if (auto* f = static_cast<const FileNode*>(c); f->IsDirectory()) n += Entries(f);
  }
  return n;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::string(argv[1]) == "--generate") return Generate(argv[2], std::atol(argv[3]));
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIR | --generate DIR COUNT\n", argv[0]);
    return 2;
  }
  if (!std::getenv("DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qargc = 1;
  QApplication qapp(qargc, argv);
  PaintWatch watch;
  qapp.installEventFilter(&watch);
  BenchServices services;
  tk::SetServices(&services);

  std::string dash = "-D";
  std::string folder = argv[1];
  char* args[] = {argv[0], dash.data(), folder.data(), nullptr};
  VXMainApp app(3, args);
  app.Open(100, VXMainApp::kTitle);  // the start-up with its job: the folder read into a project
  const Clock::time_point ready = Clock::now();

  int64_t entries = -1;
  for (tk::Document* d : app.GetDocuments())
    if (auto* p = dynamic_cast<VXPrjDoc*>(d); p && p->GetProject() && p->GetProject()->GetChildCount() > 0)
      if (auto* t = dynamic_cast<ISO_Track*>(p->GetProject()->GetChildren().front()); t && t->GetRoot())
        entries = Entries(t->GetRoot());
  struct rusage usage {};
  ::getrusage(RUSAGE_SELF, &usage);
  std::printf("first painted window   %9.1f ms\n", Ms(g_figures.firstPaint));
  std::printf("project ready          %9.1f ms\n", Ms(ready));
  std::printf("longest unanswered     %9.1f ms  while reading (%d message pumps)\n", g_figures.longestGapMs,
              g_figures.pumps);
  std::printf("                       %9.1f ms  after reading, until the project stands\n",
              std::chrono::duration<double, std::milli>(ready - std::max(g_figures.lastPump, g_figures.firstPaint)).count());
  std::printf("entries in the project %9lld\n", static_cast<long long>(entries));
  std::printf("peak memory            %9.1f MB\n", usage.ru_maxrss / 1024.0);
  if (g_figures.boxes) std::printf("boxes                  %9d  (first: %s)\n", g_figures.boxes, g_figures.firstBox.c_str());
  std::fflush(stdout);
  // The figures are out; the shut-down is not measured.
  _exit(g_figures.firstPaint == Clock::time_point{} || entries < 0 ? 1 : 0);
}
