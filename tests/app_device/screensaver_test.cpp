// The screen-saver inhibition on a private session bus with a stand-in
// screen saver, and without any bus.
#include <gtest/gtest.h>
#include "tests/lib/cannot_run.h"
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QEventLoop>
#include <QThread>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "app/frame/vx_screensaver.h"

// Tries VXScreenSaverInhibit without a session bus, on a bus where nobody owns the screen saver's
// name, and on one where a fake owns it. PrivateBus launches a dbus-daemon and learns its address,
// which reaches the inhibitor through the environment and the fake through ServiceThread. The fake
// answers on that thread and notes the calls in a SaverLog, which the test compares once the
// thread has ended.
extern char** environ;

namespace {

// What the stand-in was asked.
struct SaverLog {
  std::mutex mutex;
  std::vector<std::string> reasons;
  std::vector<uint> released;
};

// Answers Inhibit with a cookie and records UnInhibit.
class FakeScreenSaver : public QDBusVirtualObject {
 public:
  explicit FakeScreenSaver(SaverLog& log) : log_(log) {}
  QString introspect(const QString&) const override { return QString(); }
  bool handleMessage(const QDBusMessage& message, const QDBusConnection& connection) override {
    // Returning false marks the message as not handled, and QtDBus then answers the caller with an
    // error.
    if (message.interface() != QLatin1String("org.freedesktop.ScreenSaver")) return false;
    if (message.member() == QLatin1String("Inhibit")) {
      std::lock_guard<std::mutex> lock(log_.mutex);
      const QList<QVariant> args = message.arguments();
      // The second argument is the reason. A call with another argument count still gets its
      // cookie but leaves no entry, so the comparison at the end would fail.
      if (args.size() == 2) log_.reasons.push_back(args[1].toString().toStdString());
      // The cast makes the reply an unsigned D-Bus integer; a bare 4711 would travel as a signed
      // one.
      connection.send(message.createReply(QVariant::fromValue(uint(4711))));
      return true;
    }
    if (message.member() == QLatin1String("UnInhibit")) {
      std::lock_guard<std::mutex> lock(log_.mutex);
      log_.released.push_back(message.arguments().value(0).toUInt());
      connection.send(message.createReply());
      return true;
    }
    return false;
  }

 private:
  SaverLog& log_;
};

// The stand-in's own connection and event loop, on a thread of its own,
// since the program's calls block until answered.
class ServiceThread : public QThread {
 public:
  explicit ServiceThread(std::string address) : address_(std::move(address)) {}
  SaverLog log;
  std::atomic<bool> ready{false};
  std::atomic<bool> failed{false};

 protected:
  void run() override {
    {
      // Made here, so that its messages are handled on this thread.
      FakeScreenSaver saver(log);
      QDBusConnection bus = QDBusConnection::connectToBus(QString::fromStdString(address_), "fake-saver");
      if (!bus.isConnected() || !bus.registerService("org.freedesktop.ScreenSaver") ||
          !bus.registerVirtualObject("/org/freedesktop/ScreenSaver", &saver)) {
        failed = true;
      }
      // Set on failure too, or the test would wait forever; `failed` is stored first, so whoever
      // sees `ready` also sees the right outcome.
      ready = true;
      if (!failed) exec();
      // `saver` is a local of this block, so its path must be given up before it is destroyed.
      bus.unregisterObject("/org/freedesktop/ScreenSaver");
    }
    // Comes after the block because a living QDBusConnection copy would keep the named connection
    // open.
    QDBusConnection::disconnectFromBus("fake-saver");
  }

 private:
  std::string address_;
};

// A private session bus daemon for the test; stopped at the end.
class PrivateBus {
 public:
  // Any early return leaves the address empty, which the test asserts against.
  PrivateBus() {
    char pattern[] = "/tmp/quillory_bus_XXXXXX";
    if (!mkdtemp(pattern)) return;
    dir_ = pattern;
    const std::string out = dir_ + "/out";
    // With --fork the launched process exits once the daemon runs, so waitpid() below returns.
    // Address and pid go to descriptor 1, redirected into the file `out`.
    std::vector<std::string> argv = {"dbus-daemon", "--session", "--fork", "--print-address=1",
                                     "--print-pid=1", "--nopidfile"};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, "dbus-daemon", &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return;
    int status = 0;
    waitpid(pid, &status, 0);
    std::ifstream in(out);
    std::string pidText;
    std::getline(in, address_);
    std::getline(in, pidText);
    // The forked daemon's pid differs from the spawned one, so it is taken from the output.
    // Without one it stays 0, which the destructor skips: kill(0, ...) would signal the test's own
    // process group.
    daemon_ = pidText.empty() ? 0 : static_cast<pid_t>(std::atol(pidText.c_str()));
  }
  ~PrivateBus() {
    if (daemon_ > 0) kill(daemon_, SIGTERM);
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  const std::string& Address() const { return address_; }

 private:
  std::string dir_;
  std::string address_;
  pid_t daemon_ = 0;
};

TEST(ScreenSaverInhibit, WithoutSessionBusNothingHappens) {
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  VXScreenSaverInhibit inhibit("CD wird geschrieben...");
  EXPECT_FALSE(inhibit.IsInhibited());
}

TEST(ScreenSaverInhibit, AsksTheScreenSaverAndReleasesIt) {
  if (access("/usr/bin/dbus-daemon", X_OK) != 0) QUILLORY_CANNOT_RUN() << "dbus-daemon missing";
  PrivateBus bus;
  ASSERT_FALSE(bus.Address().empty());
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str(), 1);
  {
    // A bus without a screen saver: refused at once, nothing held.
    VXScreenSaverInhibit none("CD wird geschrieben...");
    EXPECT_FALSE(none.IsInhibited());
  }
  // Started only after the refused attempt, which needs the name to be unowned.
  ServiceThread service(bus.Address());
  service.start();
  while (!service.ready) QThread::yieldCurrentThread();
  ASSERT_FALSE(service.failed);
  {
    // Its scope ends before quit(), while the fake can still receive the release of cookie 4711.
    VXScreenSaverInhibit inhibit("CD wird geschrieben...");
    EXPECT_TRUE(inhibit.IsInhibited());
    EXPECT_EQ(inhibit.GetCookie(), 4711u);
  }
  service.quit();
  service.wait();
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
  std::lock_guard<std::mutex> lock(service.log.mutex);
  // Exactly one reason: the refused attempt never reached the fake.
  EXPECT_EQ(service.log.reasons, std::vector<std::string>{"CD wird geschrieben..."});
  EXPECT_EQ(service.log.released, std::vector<uint>{4711u});
}

}  // namespace
