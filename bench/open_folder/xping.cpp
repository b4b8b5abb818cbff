// Asks a program's window over X whether it is alive, the way a window
// manager does (_NET_WM_PING: a WM_PROTOCOLS client message sent to the
// window, which the program's event loop sends back to the root window), and
// tells how long the program went without answering.
//
//   bench_xping [--interval MS] [--after MS] [--timeout S] [--ready COMMAND] [--answers 1] -- PROGRAM ARG...
//
// PROGRAM is started on $DISPLAY. Its windows are the root's children whose
// _NET_WM_PID is its process id; the first one mapped that takes pings
// (_NET_WM_PING in its WM_PROTOCOLS) and is not transient for another is
// pinged every --interval ms (default 20). When that window first appears,
// COMMAND starts (through /bin/sh, with XPING_PID set to the program's
// process id and XPING_START_MS to the moment the program started on the
// CLOCK_MONOTONIC clock, in ms; its output going to ours); its ending with
// status 0 marks the
// program ready. Pings go on for --after ms (default 0) more, then their
// last answers are awaited (a second at most), the program is ended and the
// figures printed, one "name value" a line:
//
//   window MS EVENT ID "TITLE"   each map and unmap of the program's windows
//   first_window_ms              the first window of the program mapped
//   first_answer_ms              the first ping answered
//   ready_ms                     COMMAND ended
//   pings, answered              pings sent until ready, and answered
//   longest_answer_ms            the longest a ping sent until ready waited
//   longest_silence_ms           the longest time until ready without any answer
//   p99_answer_ms                99th percentile of the pings' waits
//   after_*                      the same from ready for --after ms
//   unanswered                   pings never answered (their wait counts to the end)
//   peak_memory_kb, cpu_s        the program's peak resident memory and CPU time
//   answer MS                    with --answers 1: every answer seen, in order
//
// Without COMMAND the program counts as ready when its window appears. The
// times count from the program's start. Exit status 0, or 1 with a message
// when the program ended by itself, never showed a window that takes pings,
// COMMAND failed or --timeout (default 600) seconds passed first.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

double NowMs() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

int g_wake[2] = {-1, -1};  // written by SIGCHLD, read by the loop

void OnChild(int) {
  const int saved = errno;
  const char c = 0;
  [[maybe_unused]] ssize_t n = ::write(g_wake[1], &c, 1);
  errno = saved;
}

struct Ping {
  double sent = 0;
  double answered = -1;  // -1: not (yet)
};

// The waits of one stretch of time: pings sent in it, answers seen in it.
struct Stretch {
  double from = 0, to = 0;
  std::vector<const Ping*> pings;
  std::vector<double> answers;

  void Print(const char* prefix, double end) const {
    std::vector<double> waits;
    int answered = 0;
    for (const Ping* p : pings) {
      if (p->answered >= 0) ++answered;
      waits.push_back((p->answered >= 0 ? p->answered : end) - p->sent);
    }
    std::sort(waits.begin(), waits.end());
    double silence = 0, last = from;
    for (double a : answers) {
      silence = std::max(silence, a - last);
      last = a;
    }
    silence = std::max(silence, to - last);
    const double p99 =
        waits.empty() ? 0 : waits[std::min(waits.size() - 1, static_cast<size_t>(std::ceil(0.99 * waits.size())) - 1)];
    std::printf("%spings %zu\n%sanswered %d\n", prefix, pings.size(), prefix, answered);
    std::printf("%slongest_answer_ms %.1f\n", prefix, waits.empty() ? 0 : waits.back());
    std::printf("%slongest_silence_ms %.1f\n", prefix, silence);
    std::printf("%sp99_answer_ms %.1f\n", prefix, p99);
  }
};

class Pinger {
 public:
  Pinger(double interval, double after, double timeout, bool answers)
      : interval_(interval), after_(after), timeout_(timeout), printAnswers_(answers) {
    windows_.reserve(64);  // the target points into it
  }

  int Run(const char* ready, char** program);

 private:
  struct Window {
    xcb_window_t id;
    std::string title;
    bool pings, transient, mapped;
  };

  xcb_atom_t Atom(const char* name);
  std::vector<uint32_t> Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type);
  std::string Title(xcb_window_t w);
  bool Connect();
  void Mapped(xcb_window_t w, double now);
  void Unmapped(xcb_window_t w, double now, const char* what);
  void ChooseTarget();
  void SendPing(double now);
  void Events();
  void StartReady(const char* command);
  bool Reap(double now);
  void Finish();
  int Fail(const std::string& why);
  double Ms(double t) const { return t - start_; }

  const double interval_, after_, timeout_;
  const bool printAnswers_;
  xcb_connection_t* x_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t protocols_ = 0, ping_ = 0, pid_ = 0, transientFor_ = 0, netName_ = 0, utf8_ = 0;
  uint32_t serverTime_ = 0;  // the X server's time at start_
  double start_ = 0;
  pid_t program_ = -1, readyPid_ = -1;
  int programStatus_ = 0, readyStatus_ = 0;
  rusage usage_{};
  bool programEnded_ = false, readyEnded_ = false;
  std::vector<Window> windows_;
  const Window* target_ = nullptr;
  double firstWindow_ = -1, firstAnswer_ = -1, ready_ = -1;
  std::vector<Ping> pings_;  // reserved once: stretches point into it
  std::vector<double> answers_;
};

xcb_atom_t Pinger::Atom(const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(x_, xcb_intern_atom(x_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : 0;
  std::free(r);
  return a;
}

std::vector<uint32_t> Pinger::Property(xcb_window_t w, xcb_atom_t name, xcb_atom_t type) {
  std::vector<uint32_t> out;
  xcb_get_property_reply_t* r = xcb_get_property_reply(x_, xcb_get_property(x_, 0, w, name, type, 0, 64), nullptr);
  if (r && r->format == 32) {
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    out.assign(v, v + xcb_get_property_value_length(r) / 4);
  }
  std::free(r);
  return out;
}

std::string Pinger::Title(xcb_window_t w) {
  for (xcb_atom_t name : {netName_, static_cast<xcb_atom_t>(XCB_ATOM_WM_NAME)}) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(x_, xcb_get_property(x_, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string t;
    if (r && r->format == 8) t.assign(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    std::free(r);
    if (!t.empty()) return t;
  }
  return "";
}

bool Pinger::Connect() {
  x_ = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(x_)) return false;
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(x_)).data;
  root_ = screen->root;
  protocols_ = Atom("WM_PROTOCOLS");
  ping_ = Atom("_NET_WM_PING");
  pid_ = Atom("_NET_WM_PID");
  transientFor_ = XCB_ATOM_WM_TRANSIENT_FOR;
  netName_ = Atom("_NET_WM_NAME");
  utf8_ = Atom("UTF8_STRING");
  // Maps and unmaps of the root's children, and the answers, which a
  // client sends to the root for whoever listens to its structure (the
  // answer's mask differs between toolkits: both are asked for).
  const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(x_, root_, XCB_CW_EVENT_MASK, &mask);
  // The server's clock, for the pings' time stamps: a property change on a
  // window of our own reports it.
  const xcb_window_t own = xcb_generate_id(x_);
  const uint32_t ownMask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  xcb_create_window(x_, 0, own, root_, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                    XCB_CW_EVENT_MASK, &ownMask);
  xcb_change_property(x_, XCB_PROP_MODE_APPEND, own, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
  xcb_flush(x_);
  while (xcb_generic_event_t* e = xcb_wait_for_event(x_)) {
    const bool done = (e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY;
    if (done) serverTime_ = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
    std::free(e);
    if (done) break;
  }
  xcb_destroy_window(x_, own);
  xcb_flush(x_);
  return !xcb_connection_has_error(x_);
}

void Pinger::Mapped(xcb_window_t w, double now) {
  const std::vector<uint32_t> pid = Property(w, pid_, XCB_ATOM_CARDINAL);
  if (pid.empty() || static_cast<pid_t>(pid[0]) != program_) return;
  auto it = std::find_if(windows_.begin(), windows_.end(), [w](const Window& k) { return k.id == w; });
  if (it == windows_.end()) {
    const std::vector<uint32_t> protocols = Property(w, protocols_, XCB_ATOM_ATOM);
    const bool pings = std::find(protocols.begin(), protocols.end(), ping_) != protocols.end();
    const bool transient = !Property(w, transientFor_, XCB_ATOM_WINDOW).empty();
    if (windows_.size() == windows_.capacity()) return;
    windows_.push_back({w, Title(w), pings, transient, false});
    it = windows_.end() - 1;
  }
  it->mapped = true;
  if (firstWindow_ < 0) firstWindow_ = now;
  std::printf("window %.1f mapped 0x%08x \"%s\"%s\n", Ms(now), w, it->title.c_str(), it->pings ? "" : " (takes no pings)");
  if (!target_) ChooseTarget();
}

void Pinger::Unmapped(xcb_window_t w, double now, const char* what) {
  for (Window& k : windows_)
    if (k.id == w && k.mapped) {
      k.mapped = false;
      std::printf("window %.1f %s 0x%08x \"%s\"\n", Ms(now), what, w, k.title.c_str());
      if (target_ == &k) {
        target_ = nullptr;
        ChooseTarget();
      }
    }
}

// The first mapped window that takes pings and stands alone, else the first
// mapped one that takes pings.
void Pinger::ChooseTarget() {
  for (bool alone : {true, false})
    for (const Window& k : windows_)
      if (k.mapped && k.pings && (!alone || !k.transient)) {
        target_ = &k;
        std::printf("window %.1f pinged 0x%08x \"%s\"\n", Ms(NowMs()), k.id, k.title.c_str());
        return;
      }
}

void Pinger::SendPing(double now) {
  if (pings_.size() == pings_.capacity()) return;
  xcb_client_message_event_t m{};
  m.response_type = XCB_CLIENT_MESSAGE;
  m.format = 32;
  m.window = target_->id;
  m.type = protocols_;
  m.data.data32[0] = ping_;
  m.data.data32[1] = serverTime_ + static_cast<uint32_t>(now - start_);
  m.data.data32[2] = target_->id;
  m.data.data32[3] = static_cast<uint32_t>(pings_.size());  // comes back unchanged: which ping
  xcb_send_event(x_, 0, target_->id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
  xcb_flush(x_);
  pings_.push_back({now, -1});
}

// Handles what the server sent, each at the moment it is read.
void Pinger::Events() {
  while (xcb_generic_event_t* e = xcb_poll_for_event(x_)) {
    const double now = NowMs();
    switch (e->response_type & 0x7f) {
      case XCB_MAP_NOTIFY: {
        auto* m = reinterpret_cast<xcb_map_notify_event_t*>(e);
        if (m->event == root_) Mapped(m->window, now);
        break;
      }
      case XCB_UNMAP_NOTIFY: {
        auto* u = reinterpret_cast<xcb_unmap_notify_event_t*>(e);
        if (u->event == root_) Unmapped(u->window, now, "unmapped");
        break;
      }
      case XCB_DESTROY_NOTIFY: {
        auto* d = reinterpret_cast<xcb_destroy_notify_event_t*>(e);
        if (d->event == root_) Unmapped(d->window, now, "destroyed");
        break;
      }
      case XCB_CLIENT_MESSAGE: {
        auto* c = reinterpret_cast<xcb_client_message_event_t*>(e);
        if (c->window == root_ && c->type == protocols_ && c->format == 32 && c->data.data32[0] == ping_) {
          const uint32_t which = c->data.data32[3];
          if (which < pings_.size() && pings_[which].answered < 0) {
            pings_[which].answered = now;
            answers_.push_back(now);
            if (firstAnswer_ < 0) firstAnswer_ = now;
          }
        }
        break;
      }
      default:
        break;
    }
    std::free(e);
  }
}

void Pinger::StartReady(const char* command) {
  readyPid_ = ::fork();
  if (readyPid_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    char pid[32];
    std::snprintf(pid, sizeof pid, "%d", static_cast<int>(program_));
    ::setenv("XPING_PID", pid, 1);
    char start[32];
    std::snprintf(start, sizeof start, "%.3f", start_);
    ::setenv("XPING_START_MS", start, 1);
    ::execl("/bin/sh", "sh", "-c", command, static_cast<char*>(nullptr));
    ::_exit(127);
  }
}

// Collects whichever of the two children ended; false when the program did.
bool Pinger::Reap(double now) {
  if (readyPid_ > 0 && !readyEnded_ && ::waitpid(readyPid_, &readyStatus_, WNOHANG) == readyPid_) {
    readyEnded_ = true;
    if (WIFEXITED(readyStatus_) && WEXITSTATUS(readyStatus_) == 0) ready_ = now;
  }
  if (!programEnded_ && ::wait4(program_, &programStatus_, WNOHANG, &usage_) == program_) programEnded_ = true;
  return !programEnded_;
}

void Pinger::Finish() {
  if (programEnded_) return;
  ::kill(-program_, SIGTERM);
  for (int i = 0; i < 300 && !programEnded_; ++i) {
    if (::wait4(program_, &programStatus_, WNOHANG, &usage_) == program_) programEnded_ = true;
    else ::usleep(10000);
  }
  if (!programEnded_) {
    ::kill(-program_, SIGKILL);
    ::wait4(program_, &programStatus_, 0, &usage_);
    programEnded_ = true;
  }
}

int Pinger::Fail(const std::string& why) {
  if (readyPid_ > 0 && !readyEnded_) {
    ::kill(readyPid_, SIGKILL);
    ::waitpid(readyPid_, nullptr, 0);
  }
  Finish();
  std::fflush(stdout);
  std::fprintf(stderr, "bench_xping: %s\n", why.c_str());
  return 1;
}

int Pinger::Run(const char* ready, char** program) {
  if (::pipe2(g_wake, O_CLOEXEC | O_NONBLOCK) != 0) return Fail("no pipe");
  struct sigaction sa {};
  sa.sa_handler = OnChild;
  sa.sa_flags = SA_RESTART | SA_NOCLDSTOP;
  ::sigaction(SIGCHLD, &sa, nullptr);
  if (!Connect()) return Fail("cannot open the display");
  pings_.reserve(static_cast<size_t>((timeout_ * 1e3) / interval_) + 1024);

  start_ = NowMs();
  program_ = ::fork();
  if (program_ == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    ::setpgid(0, 0);
    ::execvp(program[0], program);
    std::fprintf(stderr, "bench_xping: %s: %s\n", program[0], std::strerror(errno));
    ::_exit(127);
  }
  if (program_ < 0) return Fail("cannot start the program");
  ::setpgid(program_, program_);

  // Windows the program had mapped before we listened.
  if (xcb_query_tree_reply_t* tree = xcb_query_tree_reply(x_, xcb_query_tree(x_, root_), nullptr)) {
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(x_, xcb_get_window_attributes(x_, kids[i]), nullptr);
      if (a && a->map_state != XCB_MAP_STATE_UNMAPPED) Mapped(kids[i], NowMs());
      std::free(a);
    }
    std::free(tree);
  }

  double nextPing = 0, stopPinging = -1, drainUntil = -1;
  const double deadline = start_ + timeout_ * 1e3;
  bool readyStarted = false;
  for (;;) {
    Events();
    const double now = NowMs();
    if (!Reap(now)) {
      char why[96];
      std::snprintf(why, sizeof why, "the program ended by itself (%s %d)",
                    WIFSIGNALED(programStatus_) ? "signal" : "status",
                    WIFSIGNALED(programStatus_) ? WTERMSIG(programStatus_) : WEXITSTATUS(programStatus_));
      return Fail(why);
    }
    if (xcb_connection_has_error(x_)) return Fail("the display went away");
    if (target_ && !readyStarted) {
      readyStarted = true;
      if (ready) StartReady(ready);
      else ready_ = now;
    }
    if (readyEnded_ && ready_ < 0) {
      char why[64];
      std::snprintf(why, sizeof why, "the ready command failed (status %d)", readyStatus_);
      return Fail(why);
    }
    if (ready_ >= 0 && stopPinging < 0) stopPinging = ready_ + after_;
    if (stopPinging >= 0 && now >= stopPinging) {
      if (drainUntil < 0) drainUntil = now + 1000;
      const bool waiting = std::any_of(pings_.begin(), pings_.end(), [](const Ping& p) { return p.answered < 0; });
      if (!waiting || now >= drainUntil || !target_) break;
    } else if (target_ && now >= nextPing) {
      SendPing(now);
      nextPing = std::max(nextPing + interval_, now + interval_ / 2);
    }
    if (now >= deadline) return Fail("no end within the time limit");

    Events();  // what came while the ping went out
    double wait = stopPinging >= 0 && now >= stopPinging ? 10 : interval_;
    if (target_ && (stopPinging < 0 || now < stopPinging)) wait = std::max(0.0, nextPing - NowMs());
    pollfd fds[2] = {{xcb_get_file_descriptor(x_), POLLIN, 0}, {g_wake[0], POLLIN, 0}};
    ::poll(fds, 2, static_cast<int>(std::ceil(wait)));
    char drain[64];
    while (::read(g_wake[0], drain, sizeof drain) > 0) {
    }
  }
  const double end = NowMs();
  if (!target_ && firstWindow_ < 0) return Fail("the program showed no window that takes pings");
  Finish();

  // Pings sent until ready, and after it.
  Stretch until{firstWindow_, ready_, {}, {}}, later{ready_, std::min(end, ready_ + after_), {}, {}};
  if (!pings_.empty()) until.from = pings_.front().sent;
  for (const Ping& p : pings_) (p.sent < ready_ ? until : later).pings.push_back(&p);
  for (double a : answers_) {
    if (a < ready_) until.answers.push_back(a);
    else if (a <= later.to) later.answers.push_back(a);
  }
  std::printf("first_window_ms %.1f\n", Ms(firstWindow_));
  std::printf("first_answer_ms %.1f\n", firstAnswer_ < 0 ? -1.0 : Ms(firstAnswer_));
  std::printf("ready_ms %.1f\n", Ms(ready_));
  until.Print("", end);
  if (after_ > 0) later.Print("after_", end);
  std::printf("unanswered %zu\n", static_cast<size_t>(std::count_if(pings_.begin(), pings_.end(),
                                                                  [](const Ping& p) { return p.answered < 0; })));
  std::printf("peak_memory_kb %ld\n", usage_.ru_maxrss);
  std::printf("cpu_s %.2f\n", usage_.ru_utime.tv_sec + usage_.ru_stime.tv_sec +
                                   (usage_.ru_utime.tv_usec + usage_.ru_stime.tv_usec) / 1e6);
  if (printAnswers_)
    for (double a : answers_) std::printf("answer %.1f\n", Ms(a));
  std::fflush(stdout);
  if (readyPid_ > 0 && !readyEnded_) ::waitpid(readyPid_, nullptr, 0);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  double interval = 20, after = 0, timeout = 600;
  const char* ready = nullptr;
  bool answers = false;
  int i = 1;
  for (; i + 1 < argc && std::strcmp(argv[i], "--") != 0; i += 2) {
    const std::string option = argv[i];
    if (option == "--interval") interval = std::atof(argv[i + 1]);
    else if (option == "--after") after = std::atof(argv[i + 1]);
    else if (option == "--timeout") timeout = std::atof(argv[i + 1]);
    else if (option == "--ready") ready = argv[i + 1];
    else if (option == "--answers") answers = std::atoi(argv[i + 1]) != 0;
    else break;
  }
  if (i >= argc || std::strcmp(argv[i], "--") != 0 || i + 1 >= argc || interval <= 0 || after < 0 || timeout <= 0) {
    std::fprintf(stderr, "usage: %s [--interval MS] [--after MS] [--timeout S] [--ready COMMAND] [--answers 1] -- PROGRAM "
                 "ARG...\n",
                 argv[0]);
    return 2;
  }
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return Pinger(interval, after, timeout, answers).Run(ready, argv + i + 1);
}
