// The gateway pipe and the TCP link against small peers inside the test, and the port
// names that choose a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "platform/pipepath.h"
#include "testsupport/testsupport.h"
#include "vamorctl/internal.h"
#include "vamorctl/tests/text_peer.h"
#include "vamorctl/vamorctl.h"

namespace fs = std::filesystem;
using testpeer::Reply;
using testpeer::TextPeer;

namespace {

// Drives the library's C interface against scripted peers, over a Unix socket in a temporary
// directory and over TCP on the loopback address. The calls take no link handle, so the open port
// is state shared by the whole process: SetUp points the pipe directory at the temporary one
// before a test opens anything, and TearDown closes the port again. A test opens a port name,
// sends commands into the shared record, and compares the answer text and result code with what
// its peer was scripted to say. ChildPeer serves from a forked process where the peer's user id
// matters, and the PipePath tests call the name mapping directly.
struct LinkTest : ::testing::Test {
  testsupport::TempDir tmp{"vamorlink"};
  // Members are initialised in declaration order, so tmp has to stay above dir.
  const fs::path dir = tmp.path();
  AnswerRecord rec{};
  void SetUp() override { setenv("VAMOR_PIPE_DIR", dir.c_str(), 1); }
  void TearDown() override { vamorClose(); }
  std::string pipe(const char* name = "vamor") { return (dir / name).string(); }
  // The prefix must carry its own final colon, because only the port digits are appended; another
  // prefix tests another spelling of the same address.
  static std::string tcpName(const TextPeer& p, const char* prefix = "tcp:127.0.0.1:") {
    return prefix + std::to_string(p.port());
  }
  // A peer on the pipe ("kuv:") or on TCP, and the port name that reaches it.
  std::unique_ptr<TextPeer> peerOn(bool tcp, TextPeer::Script script) {
    return tcp ? std::make_unique<TextPeer>(std::move(script))
               : std::make_unique<TextPeer>(pipe(), std::move(script));
  }
  static std::string portOf(bool tcp, const TextPeer& p) { return tcp ? tcpName(p) : "kuv:"; }

  // With the communication log on, "kuv:" must be refused at open and again at the
  // command, and the log must say why.
  void expectPipeRefused(const std::string& why) {
    // The log directory lies beside the socket directory, so it keeps its own mode and owner
    // whatever the test has done to dir. TempDir does not cover it, hence the explicit removal
    // below.
    fs::path logDir = dir.parent_path() / (dir.filename().string() + ".log");
    fs::create_directory(logDir);
    ASSERT_EQ(vamorStartLogging((logDir / "comm.log").c_str()), 1);
    EXPECT_EQ(vamorOpen("kuv:", 0), 0);
    EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_ERROR);
    EXPECT_EQ(rec.result.code, -998);
    EXPECT_STREQ(rec.text, "RC=-998;NOP");
    EXPECT_STREQ(rec.result.message, "FiscalPrinter nincs megnyitva");
    vamorClose();
    std::string log;
    // The log replaces the extension with a weekday number, so the file is found by listing the
    // directory instead of by the name passed in.
    for (const auto& f : fs::directory_iterator(logDir)) {
      std::ifstream in(f.path());
      std::stringstream ss;
      ss << in.rdbuf();
      log += ss.str();
    }
    // Removed before the checks, since a failing ASSERT returns from this function at once.
    fs::remove_all(logDir);
    size_t at = log.find(why);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_NE(log.find(why, at + 1), std::string::npos) << "once at open, once at the command";
  }
};

// Sends the text as one part; with closeAfter the peer hangs up once it has answered.
Reply answer(std::string text, bool closeAfter = false) {
  return {{std::move(text)}, closeAfter};
}

TEST_F(LinkTest, PipeSendsTheCommandAndDropsOneTrailingLineFeed) {
  TextPeer peer(pipe(), [](const std::string& m) {
    return answer(m == "?ST" ? "?ST=1;2\n" : m == "TWO" ? "A=1\n\n" : "RC=0");
  });
  ASSERT_TRUE(peer.ok());
  // Five spellings of one socket: the bare prefixes, a prefix in capitals, and the full pipe name
  // with either kind of slash all end at "vamor" in the test directory.
  for (const char* name :
       {"kuv:", "pipe:", "KUV:", "kuv://./pipe/vamor", "pipe:\\\\.\\pipe\\vamor"}) {
    SCOPED_TRACE(name);
    ASSERT_EQ(vamorOpen(name, 0), 1);
    EXPECT_EQ(vamorIsOpen(), 1);
    EXPECT_EQ(vamorGetMSR(), 255);
    EXPECT_EQ(vamorGetSpeed(), -1);
    EXPECT_EQ(vamorCommand(&rec, "?ST"), SEVERITY_OK);
    EXPECT_STREQ(rec.text, "?ST=1;2");
    vamorClose();
    EXPECT_EQ(vamorIsOpen(), 0);
  }
  ASSERT_EQ(vamorOpen(("kuv:" + pipe()).c_str(), 0), 1);  // any other path as it stands
  // The peer sends "A=1" with two line feeds and one must survive, so the link may not strip line
  // ends in a loop.
  EXPECT_EQ(vamorCommand(&rec, "TWO"), SEVERITY_OK);
  EXPECT_STREQ(rec.text, "A=1\n");
  // A pipe message is the bare command; the TCP link adds a line feed, which its scripts have to
  // match.
  EXPECT_EQ(peer.received().back(), "TWO");
}

TEST_F(LinkTest, PipeReopensAfterThePeerClosed) {
  TextPeer peer(pipe(), [](const std::string&) { return answer("RC=0", true); });
  ASSERT_EQ(vamorOpen("kuv:", 0), 1);
  EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_OK);
  // Without this wait B could be sent while the first connection still looks alive, and the count
  // of two connections would depend on timing.
  ASSERT_TRUE(peer.waitHungUp(1));
  EXPECT_EQ(vamorCommand(&rec, "B"), SEVERITY_OK);
  EXPECT_EQ(peer.connections(), 2);
  // With the peer gone the reconnect fails, and the library fills in an answer of its own with
  // code -998.
  peer.stop();
  EXPECT_EQ(vamorCommand(&rec, "C"), SEVERITY_ERROR);
  EXPECT_EQ(rec.result.code, -998);
  EXPECT_STREQ(rec.text, "RC=-998;NOP");
  EXPECT_STREQ(rec.result.message, "FiscalPrinter nincs megnyitva");
}

TEST_F(LinkTest, PipePeerThatHangsUpWithoutAnswerIsNoSuccess) {
  // No parts and a hang-up: the connection succeeds but no answer comes. The text then stays
  // empty, unlike the "RC=-998;NOP" given when no connection can be made.
  TextPeer peer(pipe(), [](const std::string&) { return Reply{{}, true}; });
  ASSERT_EQ(vamorOpen("kuv:", 0), 1);
  EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_ERROR);
  EXPECT_STREQ(rec.text, "");
  EXPECT_EQ(rec.result.code, -998);
}

TEST_F(LinkTest, PipeNamesThatCannotBeMappedAreRefused) {
  // 612 letters exceed what a Unix socket address can hold (108 bytes on Linux), so the name has
  // to be refused and not cut to some other path.
  EXPECT_EQ(vamorOpen(("pipe:" + std::string(612, 'a')).c_str(), 0), 0);
  EXPECT_EQ(vamorOpen("kuv://./pipe/../escape", 0), 0);
  EXPECT_EQ(vamorOpen("kuv://./pipe/", 0), 0);
  EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_ERROR);
  EXPECT_EQ(rec.result.code, -998);
}

TEST_F(LinkTest, TcpCutsTheAnswerAtItsLineEnd) {
  // The default answer leaves "xyz" behind its line end, and the following SPLIT would show it if
  // leftovers reached the next answer. SPLIT arrives in three parts that must be joined to
  // "RC=0;NOP".
  TextPeer peer([](const std::string& m) {
    if (m == "SPLIT\n") return Reply{{"RC=", "0;N", "OP\r\n"}};
    if (m == "LEAD\n") return answer("\r\nRC=0\nrest");
    if (m == "OPEN\n") return answer("RC=0;OPEN");  // never ends its line
    return answer("RC=0\r\nxyz");
  });
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(vamorOpen(tcpName(peer).c_str(), 0), 1);
  EXPECT_EQ(vamorGetSpeed(), -1);
  EXPECT_EQ(vamorGetMSR(), 255);
  struct Case {
    const char* command;
    // Line ends ahead of the first content do not finish an answer, so LEAD keeps its leading
    // "\r\n", stops after "RC=0" and loses "rest". OPEN has no line end at all and still counts as
    // a success once the peer falls silent.
    const char* text;
  } cases[] = {{"A", "RC=0"}, {"SPLIT", "RC=0;NOP"}, {"LEAD", "\r\nRC=0"}, {"OPEN", "RC=0;OPEN"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(vamorCommand2(&rec, c.command), SEVERITY_OK);
    EXPECT_STREQ(rec.text, c.text);
  }
  // The command is cut to 511 characters and then gets its line feed, 512 bytes in all, so even an
  // overlong command reaches the peer as a complete line.
  std::string longCommand(600, 'L');
  vamorCommand2(&rec, longCommand.c_str());
  EXPECT_EQ(peer.received().back(), std::string(511, 'L') + "\n");
  EXPECT_EQ(peer.received().front(), "A\n");
}

TEST_F(LinkTest, TcpReconnectsAndReportsALostPeer) {
  TextPeer peer([](const std::string&) { return answer("RC=0\n", true); });
  // The address is also accepted with slashes and a doubled colon before the port.
  ASSERT_EQ(vamorOpen(tcpName(peer, "tcp://127.0.0.1::").c_str(), 0), 1);
  EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_OK);
  ASSERT_TRUE(peer.waitHungUp(1));
  EXPECT_EQ(vamorCommand(&rec, "B"), SEVERITY_OK);
  EXPECT_EQ(peer.connections(), 2);
  ASSERT_TRUE(peer.waitHungUp(2));
  vamorClose();
  EXPECT_EQ(vamorIsOpen(), 1);  // the port stays configured; the next command connects
  EXPECT_EQ(vamorCommand(&rec, "C"), SEVERITY_OK);
  // Stopped before D, so that the connection attempt itself fails; the reason goes to stderr,
  // which is captured for the check.
  peer.stop();
  testing::internal::CaptureStderr();
  EXPECT_EQ(vamorCommand(&rec, "D"), SEVERITY_ERROR);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("connect: "), std::string::npos);
  EXPECT_EQ(rec.result.code, -998);
  EXPECT_STREQ(rec.text, "RC=-998;NOP");
}

TEST_F(LinkTest, TcpNamesThatDoNotParseOpenNothing) {
  testing::internal::CaptureStderr();
  // Trailing characters, a negative number and a port above 65535 are refused as a whole; no part
  // of the name is used.
  for (const char* name : {"tcp:localhost:1500x", "tcp:host:-1", "tcp:host:70000"}) {
    SCOPED_TRACE(name);
    EXPECT_EQ(vamorOpen(name, 0), 0);
    EXPECT_EQ(vamorIsOpen(), 0);
  }
  EXPECT_EQ(vamorOpen(("tcp:" + std::string(512, 'h')).c_str(), 0), 0);
  EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_ERROR);
  EXPECT_EQ(rec.result.code, -998);
  testing::internal::GetCapturedStderr();
}

TEST_F(LinkTest, UnknownPrefixLeavesTheLinkAlone) {
  TextPeer peer(pipe(), [](const std::string&) { return answer("RC=0"); });
  ASSERT_EQ(vamorOpen("kuv:", 0), 1);
  // A name with an unknown prefix must be rejected before the current link is touched: 255 is
  // still the pipe's value, and the next command still goes through.
  EXPECT_EQ(vamorOpen("lpt1", 9600), 0);
  EXPECT_EQ(vamorGetMSR(), 255);
  EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_OK);
}

// Peers that stall, answer late, trickle or flood: every command still ends with the
// library's own result, and the next command finds the link in order again.
struct HostilePeerTest : LinkTest {
  static constexpr int kLimitMs = 3000;  // the answer time limit, shortened for these
  void SetUp() override {
    LinkTest::SetUp();
    vamorctl::setAnswerLimitMs(kLimitMs);
  }
  void TearDown() override {
    // The limit outlives the fixture, so it is reset here; the trickling test further down runs in
    // the plain fixture and counts on the shipped value.
    vamorctl::setAnswerLimitMs(0);
    LinkTest::TearDown();
  }
};

TEST_F(HostilePeerTest, LateAnswerIsATimeOutAndNotTheNextCommandsAnswer) {
  for (bool tcp : {false, true}) {
    SCOPED_TRACE(tcp ? "tcp" : "pipe");
    auto peer = peerOn(tcp, [](const std::string& m) {
      if (m.rfind("SLOW", 0) != 0) return answer("RC=0\n");
      // The peer wakes at 3500 ms, half a second after the limit, so LATE is sent when the command
      // has already ended with a time-out.
      usleep((kLimitMs + 500) * 1000);
      return answer("LATE\n");
    });
    ASSERT_TRUE(peer->ok());
    ASSERT_EQ(vamorOpen(portOf(tcp, *peer).c_str(), 0), 1);
    EXPECT_EQ(vamorCommand(&rec, "SLOW"), SEVERITY_ERROR);
    EXPECT_EQ(rec.result.code, -1);
    EXPECT_STREQ(rec.result.message, "TimeOut");
    EXPECT_STREQ(rec.text, "RC=-1;NOP");
    EXPECT_EQ(vamorCommand(&rec, "B"), SEVERITY_OK);
    EXPECT_STREQ(rec.text, "RC=0");
    // The second connection is what keeps LATE away from B: after a time-out the old connection
    // cannot be reused, because its answer may still arrive.
    EXPECT_EQ(peer->connections(), 2);
    vamorClose();
  }
}

TEST_F(HostilePeerTest, AnswerLongerThanTheAnswerTextIsRefused) {
  const std::string full(VAMOR_ANSWER_LEN, 'A');
  struct Case {
    std::string reply;
    int pipeCode, tcpCode;
  };
  const Case cases[] = {
      {full + "\n", 0, 0},  // fits exactly
      {full + "A\n", -4, -4},
      {std::string(5000, 'A'), -4, -4},  // and no line end at all
      // A message is one answer, while a stream's line ends in time.
      {full + "\nmore", -4, 0},
  };
  for (bool tcp : {false, true}) {
    auto peer = peerOn(tcp, [&cases](const std::string& m) {
      // The digit of the command picks the case, so "L2" gets 5000 letters. Testing single
      // characters works on both links, although TCP commands arrive with a line feed.
      return m[0] == 'L' ? answer(cases[m[1] - '0'].reply) : answer("RC=0\n");
    });
    ASSERT_TRUE(peer->ok());
    ASSERT_EQ(vamorOpen(portOf(tcp, *peer).c_str(), 0), 1);
    // The bound has to follow the number of entries in cases.
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(std::string(tcp ? "tcp " : "pipe ") + std::to_string(i));
      vamorCommand(&rec, "L%d", i);
      int code = tcp ? cases[i].tcpCode : cases[i].pipeCode;
      EXPECT_EQ(rec.result.code, code);
      if (code == 0) {
        EXPECT_EQ(std::string(rec.text), full);
      } else {
        EXPECT_STREQ(rec.text, "RC=-4;NOP");
        EXPECT_STREQ(rec.result.message, "Válasz puffer túlcsordulás");
      }
      // What was left of the long answer is not taken for the next one.
      EXPECT_EQ(vamorCommand(&rec, "OK"), SEVERITY_OK);
      EXPECT_STREQ(rec.text, "RC=0");
    }
    vamorClose();
  }
}

// The answer time limit as shipped, against the peer that used to take minutes: one
// byte every 50 ms, well inside the pause the link allows even on a loaded machine, and
// never a line end; the 300 bytes of the time limit leave the answer far from full.
TEST_F(LinkTest, TricklingTcpPeerEndsAtTheAnswerTimeLimit) {
  TextPeer peer([](const std::string& m) {
    if (m != "A\n") return answer("RC=0\n");
    // 1200 parts at 50 ms make 60 seconds. Each byte comes before the pause that would end an
    // unfinished line as a success, so only the limit on the whole answer can stop this, and the
    // result is a time-out.
    return Reply{std::vector<std::string>(1200, "x"), false, 50};  // a minute of it
  });
  ASSERT_TRUE(peer.ok());
  ASSERT_EQ(vamorOpen(tcpName(peer).c_str(), 0), 1);
  EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_ERROR);
  EXPECT_EQ(rec.result.code, -1);
  EXPECT_STREQ(rec.text, "RC=-1;NOP");
  EXPECT_EQ(vamorCommand(&rec, "B"), SEVERITY_OK);
  EXPECT_STREQ(rec.text, "RC=0");
}

TEST_F(LinkTest, PipeSocketDirectoryMustBeClosedToOthers) {
  TextPeer peer(pipe(), [](const std::string&) { return answer("RC=0"); });
  ASSERT_TRUE(peer.ok());
  const std::string why = "socket directory " + dir.string() + " is writable by others, refused";
  // None of these modes lets group or others write. Reading and searching by the group is
  // accepted, as 0750 shows.
  for (mode_t mode : {0700, 0750, 0500}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(dir.c_str(), mode), 0);
    ASSERT_EQ(vamorOpen("kuv:", 0), 1);
    EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_OK);
    vamorClose();
  }
  // One write bit is enough to refuse: group in 0770, others in 0702. The sticky bit in 01777 does
  // not excuse it.
  for (mode_t mode : {0770, 0702, 0777, 01777}) {
    SCOPED_TRACE(mode);
    ASSERT_EQ(chmod(dir.c_str(), mode), 0);
    expectPipeRefused(why);
  }
  chmod(dir.c_str(), 0700);
  // One command for each of the three accepted modes.
  EXPECT_EQ(peer.received().size(), 3u) << "nothing was sent through a refused link";
}

TEST_F(LinkTest, PipeSocketDirectoryOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "giving the directory away needs root";
  TextPeer peer(pipe(), [](const std::string&) { return answer("RC=0"); });
  ASSERT_TRUE(peer.ok());
  // Given away only after the peer is listening, so a working socket is there and the refusal can
  // come only from the owner check. Root could connect regardless of the owner.
  ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
  expectPipeRefused("socket directory " + dir.string() + " is owned by another user, refused");
  EXPECT_TRUE(peer.received().empty());
}

// A pipe peer in a child process whose listening socket belongs to `uid`: it binds as
// root and drops to uid before listen(), which fixes the credentials that clients see.
// It answers RC=0 to every message.
class ChildPeer {
 public:
  ChildPeer(const std::string& path, uid_t uid) : path_(path) {
    int ready[2];
    // On failure pid_ stays -1 and ok_ false, so the destructor has no process to kill.
    if (pipe2(ready, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      alarm(120);  // hang guard: the child never outlives a stuck test for long
      // Sequenced packets keep message borders: one recv is one command and one send is one
      // answer.
      int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
      sockaddr_un a{};
      a.sun_family = AF_UNIX;
      strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
      // bind comes before setuid because the other user may not create a file in the private test
      // directory. The byte is written only after listen, so a parent that has read it can connect
      // at once.
      if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || setuid(uid) != 0 ||
          listen(fd, 4) != 0 || write(ready[1], "r", 1) != 1) {
        // _exit skips the exit handlers and stdio buffers that the child inherited from the test
        // program.
        _exit(1);
      }
      for (;;) {
        int c = accept(fd, nullptr, nullptr);
        char buf[1024];
        while (c >= 0 && recv(c, buf, sizeof buf, 0) > 0) send(c, "RC=0", 4, MSG_NOSIGNAL);
        if (c >= 0) close(c);
      }
    }
    // The parent must drop its own write end, or the read below would wait forever when the child
    // exits early; this way it sees end of file and ok_ stays false.
    close(ready[1]);
    char b;
    ok_ = pid_ > 0 && read(ready[0], &b, 1) == 1;
    close(ready[0]);
  }
  ~ChildPeer() {
    if (pid_ > 0) {
      // The child's accept loop has no way out, so it is killed and then reaped.
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    // The killed child leaves its socket file behind, and a later bind to the same path would
    // fail.
    unlink(path_.c_str());
  }
  bool ok() const { return ok_; }

 private:
  std::string path_;
  pid_t pid_ = -1;
  bool ok_ = false;
};

TEST_F(LinkTest, PipePeerOfAnotherUserIsRefused) {
  if (geteuid() != 0) GTEST_SKIP() << "serving as another user needs root";
  {
    // The inner scope ends this peer and removes its socket before the next one binds the same
    // path. It also shows that a peer with the test's own user id is accepted.
    ChildPeer root(pipe(), 0);
    ASSERT_TRUE(root.ok());
    ASSERT_EQ(vamorOpen("kuv:", 0), 1);
    EXPECT_EQ(vamorCommand(&rec, "A"), SEVERITY_OK);
    vamorClose();
  }
  ChildPeer nobody(pipe(), 65534);
  ASSERT_TRUE(nobody.ok());
  expectPipeRefused(pipe() + " is served by uid 65534, refused");
}

TEST(PipePath, MapsPipeNamesIntoTheDirectory) {
  char out[256];
  setenv("VAMOR_PIPE_DIR", "/run/x", 1);
  struct Case {
    const char* name;
    // A null path means the name is refused. Names outside the pipe form pass through unchanged,
    // while a pipe name with a further slash or ".." would leave the directory.
    const char* path;
  } cases[] = {{"//./pipe/vamor", "/run/x/vamor"},
               {"\\\\.\\PIPE\\vamor", "/run/x/vamor"},
               {"/var/sock", "/var/sock"},
               {"rel", "rel"},
               {"//./pipe/a/b", nullptr},
               {"//./pipe/..", nullptr},
               {"", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int rc = platform::pipeSocketPath(c.name, out, sizeof out);
    if (c.path) {
      ASSERT_EQ(rc, 0);
      EXPECT_STREQ(out, c.path);
    } else {
      EXPECT_EQ(rc, -1);
    }
  }
  // "/run/x/vamor" needs 13 bytes with its terminator; a buffer of 8 must give an error and not a
  // shortened path.
  EXPECT_EQ(platform::pipeSocketPath("//./pipe/vamor", out, 8), -1);
  // Removing one variable after the other walks down the order of choice: VAMOR_PIPE_DIR, then
  // "vamor" under XDG_RUNTIME_DIR, then a directory in /tmp that carries the user id.
  unsetenv("VAMOR_PIPE_DIR");
  setenv("XDG_RUNTIME_DIR", "/run/user/7", 1);
  ASSERT_EQ(platform::pipeDirectory(out, sizeof out), 0);
  EXPECT_STREQ(out, "/run/user/7/vamor");
  unsetenv("XDG_RUNTIME_DIR");
  ASSERT_EQ(platform::pipeDirectory(out, sizeof out), 0);
  EXPECT_EQ(std::string(out), "/tmp/vamor-" + std::to_string(getuid()));
}

TEST(PipePath, DirectoryIsPrivateAndOurOwn) {
  testsupport::TempDir tmp("vamordir");
  fs::path base = tmp.path();
  fs::path dir = base / "pipes";
  ASSERT_EQ(platform::preparePipeDirectory(dir.c_str()), 0);
  struct stat st;
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  chmod(dir.c_str(), 0755);
  ASSERT_EQ(platform::preparePipeDirectory(dir.c_str()), 0);  // narrowed again
  ASSERT_EQ(stat(dir.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The link points to a directory that was accepted just above, so the refusal is due to the link
  // alone.
  fs::create_symlink(dir, base / "link");
  EXPECT_EQ(platform::preparePipeDirectory((base / "link").c_str()), -1);
  if (geteuid() == 0) {
    fs::path foreign = base / "foreign";
    fs::create_directory(foreign);
    ASSERT_EQ(chown(foreign.c_str(), 65534, 65534), 0);
    EXPECT_EQ(platform::preparePipeDirectory(foreign.c_str()), -1);
    EXPECT_EQ(errno, EPERM);
  }
}

}  // namespace
