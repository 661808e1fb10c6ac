/*
 * Exercises the process functions against real programs such as sh, cat, printf and sort, so these
 * must be on PATH. cmd builds a Command over the caller's vectors, and capture runs one and
 * returns its standard output. The tests go from arguments and environment through redirections,
 * pipes and pipelines to failures and closed standard streams. Most check both the returned error
 * value and what the child did.
 */
#include "platform/process.h"

#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using platform::Child;
using platform::Command;
using platform::Redirect;
using platform::StreamKind;

namespace {

// Command holds spans, not copies, so the argv vector passed in must outlive every use of the
// result. The tests therefore keep it in a named variable.
Command cmd(const std::vector<const char*>& argv, const std::vector<const char*>& env = {}) {
  Command command;
  command.argv = argv;
  command.env = env;
  return command;
}

// The vectors are taken by value, so they live until runCapture has returned and the spans inside
// command stay valid.
std::string capture(std::vector<const char*> argv, int* status, std::vector<const char*> env = {}) {
  Command command = cmd(argv, env);
  std::string out;
  EXPECT_EQ(platform::runCapture(command, &out, status), 0);
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A fresh directory for one test, deleted with its contents when the object goes out of scope.
// mkdtemp replaces the X characters in tmpl with a unique suffix.
class TempDir {
 public:
  TempDir() {
    char tmpl[] = "/tmp/process_test.XXXXXX";
    path_ = mkdtemp(tmpl);
  }
  ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// printf repeats its format while arguments remain, so five arguments give five fields, each
// closed by "|". An argument that was split or expanded would change the fields.
TEST(Spawn, ArgumentsReachTheChildVerbatimAndExitStatusComesBack) {
  int status = -1;
  // Shell metacharacters are plain bytes of one argument each.
  EXPECT_EQ(capture({"printf", "%s|", "a b", "$(id)", "*", ";x", "`y`"}, &status),
            "a b|$(id)|*|;x|`y`|");
  EXPECT_EQ(status, 0);

  capture({"sh", "-c", "exit 7"}, &status);
  EXPECT_EQ(status, 7);
  // The shell sends itself SIGTERM, so this takes the signal branch of waitChild and not the exit
  // code branch.
  capture({"sh", "-c", "kill -TERM $$"}, &status);
  EXPECT_EQ(status, 128 + 15);
}

TEST(Spawn, EnvironmentSettingsReplaceOrAdd) {
  setenv("PROCESS_TEST_OLD", "parent", 1);
  int status;
  // One setting collides with a variable of the parent and the other is new, which covers both
  // replacing and adding.
  std::string out = capture({"env"}, &status, {"PROCESS_TEST_OLD=child", "PROCESS_TEST_NEW=./tmp"});
  EXPECT_NE(out.find("PROCESS_TEST_OLD=child\n"), std::string::npos);
  EXPECT_EQ(out.find("PROCESS_TEST_OLD=parent"), std::string::npos);
  EXPECT_NE(out.find("PROCESS_TEST_NEW=./tmp\n"), std::string::npos);
  EXPECT_NE(out.find("PATH="), std::string::npos);  // the rest is inherited
  unsetenv("PROCESS_TEST_OLD");
}

TEST(Spawn, RedirectsToFileAndNull) {
  TempDir dir;
  std::string outPath = dir.path() + "/out.txt";
  std::string inPath = dir.path() + "/in.txt";
  std::ofstream(inPath) << "from file\n";
  // One command uses all three streams: cat copies standard input to standard output, and echo
  // writes to standard error, which is discarded here.
  std::vector<const char*> argv = {"sh", "-c", "cat; echo err >&2"};
  Command command = cmd(argv);
  command.in = Redirect{StreamKind::File, inPath.c_str()};
  command.out = Redirect{StreamKind::File, outPath.c_str()};
  command.err = Redirect{StreamKind::Null};
  Child child;
  ASSERT_EQ(platform::spawn(command, &child), 0);
  int status;
  ASSERT_EQ(platform::waitChild(&child, &status), 0);
  EXPECT_EQ(status, 0);
  EXPECT_EQ(slurp(outPath), "from file\n");

  // Standard input from /dev/null reads as empty.
  command.in = Redirect{StreamKind::Null};
  // Standard output still goes to the same file, so an empty result also shows that the earlier
  // content was truncated.
  ASSERT_EQ(platform::spawn(command, &child), 0);
  ASSERT_EQ(platform::waitChild(&child, &status), 0);
  EXPECT_EQ(slurp(outPath), "");
}

TEST(Spawn, StdinPipeAndEarlyExitingReader) {
  std::vector<const char*> cat = {"cat"};
  Command command = cmd(cat);
  command.in = Redirect{StreamKind::Pipe};
  command.out = Redirect{StreamKind::Pipe};
  Child child;
  ASSERT_EQ(platform::spawn(command, &child), 0);
  // These 12 bytes fit in the pipe's buffer, so the parent can write them all before it starts
  // reading.
  ASSERT_EQ(platform::writeAll(child.in.get(), "trust\n5\ny\nq\n"), 0);
  // cat ends only at end of file, so without this reset readAll below would wait forever.
  child.in.reset();
  std::string out;
  ASSERT_EQ(platform::readAll(child.out.get(), &out), 0);
  int status;
  ASSERT_EQ(platform::waitChild(&child, &status), 0);
  EXPECT_EQ(out, "trust\n5\ny\nq\n");

  // A child that never reads: the write fails with EPIPE and this process lives on.
  std::vector<const char*> quit = {"true"};
  Command early = cmd(quit);
  early.in = Redirect{StreamKind::Pipe};
  ASSERT_EQ(platform::spawn(early, &child), 0);
  // The descriptor is taken out of child and the process is waited for directly, because waitChild
  // would close the pipe before the write. Once the process is gone nobody holds the read end, so
  // EPIPE is certain and not a matter of timing.
  int fd = child.in.release();
  pid_t pid = child.pid;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  child.pid = -1;
  EXPECT_EQ(platform::writeAll(fd, "answers\n"), EPIPE);
  close(fd);
}

TEST(Spawn, PipelineFeedsFirstIntoSecond) {
  // The doubled backslash leaves "\n" for printf itself to interpret, so the lines "b" and "a"
  // reach sort.
  std::vector<const char*> first = {"printf", "b\\na\\n"};
  std::vector<const char*> second = {"sort"};
  Command a = cmd(first), b = cmd(second);
  b.out = Redirect{StreamKind::Pipe};
  Child ca, cb;
  ASSERT_EQ(platform::spawnPipeline(a, b, &ca, &cb), 0);
  std::string out;
  // End of file here means that sort has closed its output, so both waits that follow are short.
  ASSERT_EQ(platform::readAll(cb.out.get(), &out), 0);
  int sa, sb;
  ASSERT_EQ(platform::waitChild(&ca, &sa), 0);
  ASSERT_EQ(platform::waitChild(&cb, &sb), 0);
  EXPECT_EQ(out, "a\nb\n");
  EXPECT_EQ(sa, 0);
  EXPECT_EQ(sb, 0);
}

TEST(Spawn, MissingProgramIsReportedAndLeavesNoChild) {
  std::vector<const char*> missing = {"./no-such-program-here"};
  Child child;
  EXPECT_EQ(platform::spawn(cmd(missing), &child), ENOENT);
  EXPECT_EQ(child.pid, -1);

  std::vector<const char*> producer = {"printf", "x"};
  Child ca, cb;
  // The producer starts before the second program turns out to be missing, which exercises the
  // cleanup path of spawnPipeline.
  EXPECT_EQ(platform::spawnPipeline(cmd(producer), cmd(missing), &ca, &cb), ENOENT);
  EXPECT_EQ(ca.pid, -1);  // the producer was waited for
  EXPECT_EQ(cb.pid, -1);
}

TEST(Spawn, WorksWhenTheParentHasItsStandardStreamsClosed) {
  // As when a tool is started with no standard input or output: new pipe descriptors
  // then get the numbers 0 and 1, and redirecting standard output must not clobber the
  // standard error pipe that sits on 1.
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  // The streams are closed in a forked copy, so the test runner keeps its own. The result returns
  // through the report pipe as text.
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(report[0]);
    // Asking for a number of at least 10 keeps the report pipe clear of 0 and 1, which must be
    // free when spawn makes its pipe.
    int keep = fcntl(report[1], F_DUPFD, 10);
    close(report[1]);
    close(0);
    close(1);
    std::vector<const char*> argv = {"sh", "-c", "echo out; echo err >&2"};
    Command command = cmd(argv);
    command.out = Redirect{StreamKind::Null};
    command.err = Redirect{StreamKind::Pipe};
    Child child;
    std::string out;
    int status = -1;
    int rc = platform::spawn(command, &child);
    if (rc == 0) rc = platform::readAll(child.err.get(), &out);
    if (rc == 0) rc = platform::waitChild(&child, &status);
    std::string msg = std::to_string(rc) + " " + std::to_string(status) + " " + out;
    (void)!write(keep, msg.data(), msg.size());
    // _exit ends the copy at once, without running the test framework's remaining work or exit
    // handlers a second time.
    _exit(0);
  }
  // The parent's own write end must be closed, or readAll would never see end of file.
  close(report[1]);
  std::string msg;
  ASSERT_EQ(platform::readAll(report[0], &msg), 0);
  close(report[0]);
  int status;
  waitpid(pid, &status, 0);
  // The fields are the error value 0, the exit status 0 and the text captured from standard error.
  EXPECT_EQ(msg, "0 0 err\n");
}

TEST(Spawn, WorkingDirectoryOfTheChild) {
  TempDir dir;
  std::vector<const char*> argv = {"pwd"};
  Command command = cmd(argv);
  command.dir = dir.path().c_str();
  std::string out;
  int status;
  ASSERT_EQ(platform::runCapture(command, &out, &status), 0);
  EXPECT_EQ(out, dir.path() + "\n");

  command.dir = "/no/such/dir";
  Child child;
  // The directory change fails inside the child, yet spawn reports it just as it does a missing
  // program.
  EXPECT_EQ(platform::spawn(command, &child), ENOENT);
}

TEST(Spawn, ExecutableDirIsThisTestsDirectory) {
  std::string dir = platform::executableDir();
  ASSERT_FALSE(dir.empty());
  // This holds only while the test binary is named process_test.
  EXPECT_EQ(access((dir + "/process_test").c_str(), X_OK), 0);
}

}  // namespace
