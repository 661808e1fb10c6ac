// The start-up checks of the window program: process list walk, network start path.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/proclist.h"
#include "platform/startpath.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

// A fake /proc entry: an exe link to `exe` (none when empty) and a comm name.
void addProcess(const fs::path& root, int pid, const std::string& exe, const std::string& comm) {
  const fs::path dir = root / std::to_string(pid);
  fs::create_directories(dir);
  if (!exe.empty()) fs::create_symlink(exe, dir / "exe");
  std::ofstream(dir / "comm") << comm << "\n";
}

}  // namespace

TEST(IsProcessRunning, ComparesExecutableNamesIgnoringCase) {
  struct Case {
    const char* exe;
    const char* comm;
    bool running;
  } cases[] = {
      {"/usr/local/bin/kuv", "kuv", true},
      {"/opt/KUV.EXE", "KUV.EXE", true},
      {"/opt/kuv.exe", "kuv.exe", true},
      {"/opt/kuv (deleted)", "kuv", true},
      {"/opt/kuv.exe.bak", "kuv.exe.bak", false},
      {"/opt/xkuv.exe", "xkuv.exe", false},
      {"/opt/xkuv", "xkuv", false},
      {"/opt/kuvx", "kuv", false},  // the exe link decides when it can be read
      {"", "kuv", true},            // another user's process: only its comm name shows
      {"", "kuvserver", false},
  };
  for (const Case& c : cases) {
    testsupport::TempDir root("kestrin-proc");
    addProcess(root.path(), 1, "/sbin/init", "init");
    addProcess(root.path(), 4242, c.exe, c.comm);
    fs::create_directories(root / "self");  // not a process number
    EXPECT_EQ(platform::isProcessRunning("kuv.exe", root.path().c_str()), c.running)
        << c.exe << " / " << c.comm;
  }
}

TEST(IsProcessRunning, SeveralOrNoneAndNoProcessTree) {
  testsupport::TempDir root("kestrin-proc");
  EXPECT_FALSE(platform::isProcessRunning("kuv.exe", root.path().c_str()));
  addProcess(root.path(), 10, "/bin/kuv", "kuv");
  addProcess(root.path(), 11, "/bin/kuv", "kuv");
  EXPECT_TRUE(platform::isProcessRunning("kuv.exe", root.path().c_str()));
  EXPECT_TRUE(platform::isProcessRunning("kuv", root.path().c_str()));
  EXPECT_FALSE(platform::isProcessRunning("kuv.exe", "/nonexistent-proc"));
}

TEST(IsProcessRunning, FindsARealProcessByItsExecutableName) {
  testsupport::TempDir dir("kestrin-proc");
  // A uniquely named copy of sleep stands in for a service.
  const std::string name = "kuvtest" + std::to_string(getpid());
  const fs::path exe = dir / name;
  fs::copy_file("/bin/sleep", exe);
  EXPECT_FALSE(platform::isProcessRunning(name + ".exe"));
  {
    // Started means executed: posix_spawn returns once the program runs.
    testsupport::Process service({exe.string(), "30"});
    ASSERT_TRUE(service.started());
    EXPECT_TRUE(platform::isProcessRunning(name + ".exe"));
    service.stop();
  }
  EXPECT_FALSE(platform::isProcessRunning(name + ".exe"));
}

TEST(NetworkPath, TwoLeadingSeparatorsMeanANetworkShare) {
  for (const char* p : {"\\\\server\\share\\kestrin.exe", "//server/share/kestrin",
                        "\\\\?\\C:\\Tester\\kestrin.exe", "/\\x", "\\/x"})
    EXPECT_TRUE(platform::isNetworkPath(p)) << p;
  for (const char* p : {"/home/op/kestrin", "./kestrin", "kestrin", "/", "", "C:\\x"})
    EXPECT_FALSE(platform::isNetworkPath(p)) << p;
  EXPECT_FALSE(platform::isOnNetworkFileSystem(fs::temp_directory_path().c_str()));
  EXPECT_FALSE(platform::isOnNetworkFileSystem("/nonexistent-dir"));
}
