// Every reader of a file the user names, a dialog hands over or the program
// keeps (project file, playlist, WAV, image track, side file, help,
// SCSI.MSG, vrec.ini, settings) against a FIFO, a folder, a socket and a
// device where the file is expected: each is refused at once, and what it
// says names a folder as a folder and anything else as no regular file.
// A reader that waits on the FIFO is let go by a writer after a while, and
// its row fails.
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "app/frame/vx_help.h"
#include "app/project/vx_playlist.h"
#include "lib/kt_profile.h"
#include "platform/vrec/vrec_config.h"
#include "program/program_fixture.h"
#include "project/cdproject.h"

namespace progtest {
namespace {

enum class Kind { kFifo, kFolder, kSocket, kDevice };

const char* KindName(Kind k) {
  switch (k) {
    case Kind::kFifo: return "FIFO";
    case Kind::kFolder: return "folder";
    case Kind::kSocket: return "socket";
    case Kind::kDevice: return "device";
  }
  return "";
}

// Puts a thing of kind k at path. The socket stays bound while the test runs.
void Plant(Kind k, const std::string& path, std::vector<int>& sockets) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  switch (k) {
    case Kind::kFifo: ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0) << path; break;
    case Kind::kFolder: ASSERT_TRUE(std::filesystem::create_directory(path)) << path; break;
    case Kind::kDevice: ASSERT_EQ(::symlink("/dev/null", path.c_str()), 0) << path; break;
    case Kind::kSocket: {
      sockaddr_un at{};
      at.sun_family = AF_UNIX;
      ASSERT_LT(path.size(), sizeof at.sun_path) << path;
      std::memcpy(at.sun_path, path.c_str(), path.size());
      const int s = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
      ASSERT_GE(s, 0);
      ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at), 0) << path;
      sockets.push_back(s);
      break;
    }
  }
}

// After maxWait, opens the FIFO at path for writing and closes it again: a
// reader waiting in its open gets the end of the file.
class Watchdog {
 public:
  Watchdog(const std::string& path, std::chrono::seconds maxWait)
      : thread_([this, path, maxWait] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (done_.wait_for(lock, maxWait, [this] { return finished_; })) return;
          fired_ = true;
          const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
          if (fd >= 0) ::close(fd);
        }) {}
  ~Watchdog() { Stop(); }
  // True when the reader had to be let go.
  bool Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      finished_ = true;
    }
    done_.notify_all();
    if (thread_.joinable()) thread_.join();
    return fired_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool finished_ = false;
  std::atomic<bool> fired_{false};
  std::thread thread_;
};

struct Reader {
  const char* name;
  // Where the reader looks, in a folder of the row's own.
  std::function<std::string(const std::string& folder)> where;
  // Reads; gives what the reader said (the boxes shown and any text it
  // returns).
  std::function<std::string(const std::string& path)> read;
  bool tells;  // says something (the side file counts as missing, silently)
};

class Readers : public ProgramTest {
 protected:
  // The texts shown since the last call.
  std::string NewlyShown() {
    std::string text;
    for (const char* what : {"error", "warning", "info"})
      for (const std::string& t : services.ShownTexts(what)) text += t + "\n";
    services.ClearShown();
    return text;
  }
};

TEST_F(Readers, EachReaderRefusesWhatIsNoFileAtOnceAndSaysWhatItIs) {
  WriteSettings(false, false);
  Open();
  const std::string program = dir_ + "/program";
  std::filesystem::create_directories(program);
  WriteAll(dir_ + "/music/a.mp3", Content(4000, 1));
  const std::vector<Reader> readers = {
      {"project file (Öffnen...)", [](const std::string& f) { return f + "/p.vxp"; },
       [this](const std::string& path) {
         services.QueueText(path);
         app->DoMenuCommand(tk::cmd::kOpen);
         return NewlyShown();
       },
       true},
      {"playlist (MP3-Playliste importieren)", [](const std::string& f) { return f + "/liste.m3u"; },
       [this](const std::string& path) {
         services.QueueText(path);
         services.QueueText(dir_ + "/kopie.m3u");
         app->DoMenuCommand(178);
         return NewlyShown();
       },
       true},
      {"WAV file of an audio track", [](const std::string& f) { return f + "/lied.wav"; },
       [this](const std::string& path) { return AudioTrack(path).WaveProblem() + NewlyShown(); }, true},
      {"image file of an image track", [](const std::string& f) { return f + "/spur.img"; },
       [this](const std::string& path) {
         VX_ExternImageTrack track;
         track.SetName(path);
         return track.ImageProblem() + NewlyShown();
       },
       true},
      {"side file of an image", [](const std::string& f) { return f + "/spur.VXI"; },
       [this](const std::string& path) {
         const std::string image = path.substr(0, path.size() - 4) + ".img";
         WriteAll(image, std::string(2048, 'i'));
         const ImageInfo info(image);
         EXPECT_FALSE(info.fromSideFile);
         return NewlyShown();
       },
       false},
      {"help file", [](const std::string& f) { return f + "/" + VXHelpFile::kFileName; },
       [this](const std::string& path) {
         KT_Global::SetProgramPath(std::filesystem::path(path).parent_path().string() + "/quillory_de");
         app->OpenHelpFile();
         app->DoMenuCommand(tk::cmd::kHelpContents);
         return NewlyShown();
       },
       true},
      {"drive table MSG/SCSI.MSG", [](const std::string& f) { return f + "/MSG/SCSI.MSG"; },
       [this](const std::string& path) {
         KT_Global::SetProgramPath(std::filesystem::path(path).parent_path().parent_path().string() + "/quillory_de");
         KT_Profile messages("MSG/SCSI.MSG", ".MSG");
         EXPECT_STREQ(messages.ReadString("PLEXTORPX-W1210A", "READER"), "");
         return NewlyShown();
       },
       true},
      {"recorder configuration vrec.ini", [](const std::string& f) { return f + "/vrec.ini"; },
       [this](const std::string& path) {
         std::string text;
         for (const std::string& m : vrec::LoadHostConfig(path).messages) text += m + "\n";
         return text + NewlyShown();
       },
       true},
      {"settings", [](const std::string& f) { return f + "/quillory_de.INI"; },
       [this](const std::string& path) {
         KT_Profile settings(path.c_str());
         EXPECT_EQ(settings.ReadInt("SETUP", "Speed"), -1);
         return NewlyShown();
       },
       true},
  };
  std::vector<int> sockets;
  int row = 0;
  for (const Reader& reader : readers) {
    for (Kind kind : {Kind::kFifo, Kind::kFolder, Kind::kSocket, Kind::kDevice}) {
      SCOPED_TRACE(std::string(reader.name) + ", " + KindName(kind));
      // (A short folder name: a socket's path has room for 107 bytes.)
      const std::string path = reader.where(dir_ + "/r" + std::to_string(row++));
      Plant(kind, path, sockets);
      NewlyShown();
      const auto start = std::chrono::steady_clock::now();
      Watchdog watchdog(path, std::chrono::seconds(10));
      const std::string said = reader.read(path);
      EXPECT_FALSE(watchdog.Stop()) << "the reader waited on the FIFO until a writer came";
      EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
      if (!reader.tells) {
        EXPECT_EQ(said, "");
        continue;
      }
      EXPECT_NE(said.find(path), std::string::npos) << said;
      if (kind == Kind::kFolder) {
        EXPECT_NE(said.find("ein Ordner"), std::string::npos) << said;
        EXPECT_EQ(said.find("keine gewöhnliche Datei"), std::string::npos) << said;
      } else {
        EXPECT_NE(said.find("keine gewöhnliche Datei (FIFO, Socket oder Gerät)"), std::string::npos) << said;
      }
    }
  }
  for (int s : sockets) ::close(s);
  KT_Global::SetProgramPath("");
  // Nothing was opened in the end, and the window took no project.
  EXPECT_TRUE(Projects().empty());
}

}  // namespace
}  // namespace progtest
