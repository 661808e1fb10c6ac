// A printer that never ends or stalls, keys and signals: every wait has a bounded end.
#include "download/tests/scripted.h"
#include "gmock/gmock.h"

using ::testing::ElementsAre;
using namespace dltest;

namespace {

// One journal listing answer. The next index is text, not a number, so that a case can send one
// that is out of range or no number at all.
std::string ejEntry(int index, const std::string& next) {
  return "EJLS=" + std::to_string(index) + ";" + next + ";1-0001.ej;5;2026.03.14;09:26:53";
}
// What the program prints for ejEntry. Neither index is shown, so every entry gives this same
// line.
const std::string kEjLine = "2026.03.14 09:26:53        5 1-0001.ej\n";

// Unlike ejEntry, a file listing answer carries no index of the next entry, so only a name seen
// before can show that the listing goes round.
std::string fsEntry(const std::string& name) {
  return "FSLS=" + name + ";1;2026.03.14;10:00:00";
}
std::string fsLine(const std::string& name) {
  return "2026.03.14 10:00:00        1 " + name + "\n";
}

std::string times(int n, const std::string& s) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

std::string fsLines(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += fsLine("f" + std::to_string(i));
  return out;
}

// Each case scripts a listing that runs on for ever, breaks off or lacks a field. It expects the
// entries received so far, one error line, status 1 and an exact number of commands, which shows
// that the program stopped by itself.
TEST_F(DownloadTest, ListingsThatDoNotEndAreCutWithAnErrorLine) {
  struct Case {
    std::string what;
    std::string option;
    // Answer to the n-th listing command (from 0), given the command.
    std::function<std::string(const std::string& cmd, int n)> answer;
    std::string out;
    int commands;
  };
  const std::string noEnd = "Dirlist error: listing does not end\n";
  const Case cases[] = {
      {"journal index repeats", "-l",
       [](const std::string& cmd, int) { return ejEntry(intAfter(cmd), "0"); }, kEjLine + noEnd, 1},
      {"journal index goes back", "-l",
       [](const std::string& cmd, int) {
         // The program asks for index 0 and is sent on to 5, then at 5 is sent back to 3. Both
         // entries are printed before the cut, so two commands go out.
         return ejEntry(intAfter(cmd), intAfter(cmd) == 0 ? "5" : "3");
       },
       kEjLine + kEjLine + noEnd, 2},
      {"journal index past int", "-l",
       [](const std::string& cmd, int) { return ejEntry(intAfter(cmd), "2147483648"); },
       kEjLine + noEnd, 1},
      {"journal index no number", "-l",
       [](const std::string& cmd, int) { return ejEntry(intAfter(cmd), "x"); }, kEjLine + noEnd, 1},
      // Strictly growing for ever: cut after the most entries a journal can hold.
      {"journal index grows for ever", "-l",
       [](const std::string& cmd, int) {
         // Entry 0 names 1, entry 1 names 2 and so on. No check of a single step can catch this,
         // only the limit on the count.
         return ejEntry(intAfter(cmd), std::to_string(intAfter(cmd) + 1));
       },
       times(10000, kEjLine) + noEnd, 10000},
      {"journal entries without a name", "-l",
       [](const std::string& cmd, int) {
         return "EJLS=" + std::to_string(intAfter(cmd)) + ";" + std::to_string(intAfter(cmd) + 1);
       },
       "Dirlist error: answer lacks field 3\n", 1},
      {"file entry repeats", "-d", [](const std::string&, int) { return fsEntry("a"); },
       fsLine("a") + noEnd, 2},
      {"file entries come round again", "-d",
       [](const std::string&, int n) { return fsEntry(n % 2 ? "b" : "a"); },
       fsLine("a") + fsLine("b") + noEnd, 3},
      {"new file names for ever", "-d",
       [](const std::string&, int n) { return fsEntry("f" + std::to_string(n)); },
       fsLines(4096) + noEnd, 4097},
      {"file entries without a size", "-d", [](const std::string&, int) { return "FSLS=a"; },
       "Dirlist error: answer lacks field 2\n", 1},
      {"link lost in a file listing", "-d",
       [](const std::string&, int n) {
         return n < 2 ? fsEntry("f" + std::to_string(n)) : "RC=-998";
       },
       fsLines(2) + "Dirlist error: -998 (FiscalPrinter nincs megnyitva)\n", 3},
      // Not an empty directory, which ends with status 0.
      {"link lost at the first file entry", "-d", [](const std::string&, int) { return "RC=-1"; },
       "Dirlist error: -1 (TimeOut)\n", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    int n = 0;
    // The handler holds n and c by reference, so the printer is reset at the end of each pass,
    // before they go.
    serve([&](const std::string& cmd) { return c.answer(cmd, n++); });
    RunResult r = run({"-pkuv:", c.option, "/log"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.out);
    // All commands count here, so one more question after the cut would fail the case.
    EXPECT_EQ(sent().size(), static_cast<size_t>(c.commands));
    printer.reset();
  }
}

TEST_F(DownloadTest, EscStopsEveryWaitOnAStallingPrinter) {
  struct Case {
    std::string what;
    std::vector<std::string> args;
    std::string word;  // the command the printer stalls on
    // Counted from 1. At 4 a transfer has had one chunk and three status answers, far below
    // MAX_STATUS_ANSWERS, so the key and not that limit ends it.
    int pressAt;       // ESC while answering this one of them
    std::string out;
    std::string kept;  // an earlier copy that must stay, or ""
    int status;
  };
  const Case cases[] = {
      // Status answers after the first chunk: ESC is honoured on them too.
      {"journal",
       {"-j", "1"},
       "EJRD",
       4,
       "current file: 1-0001.ej\n" + plainProgress(0, 8) + "\n*** Aborted ***\n\n",
       "1-0001.ej",
       1},
      {"printer file",
       {"-D", "/log/day.txt"},
       "FSRD",
       4,
       "Downloading: day.txt.gz\n       0\r\n*** Aborted ***\n",
       "day.txt.gz",
       1},
      {"journal list", {"-l"}, "EJLS", 3, times(3, kEjLine) + "\n*** Aborted ***\n", "", 1},
      {"file list", {"-d", "/log"}, "FSLS", 3, fsLines(3) + "\n*** Aborted ***\n", "", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Pty pty;
    AnyPrinter any;
    any.ej.chunk = 4;
    any.ej.files[1] = {"1-0001.ej", "abcdefgh"};
    int n = 0;
    serve([&](const std::string& cmd) {
      if (!startsWith(cmd, c.word)) return any(cmd);
      // The key is pressed before the answer goes back, so it is waiting when the program looks
      // for it after this answer. Hence exactly pressAt commands are expected below.
      if (++n == c.pressAt) pty.press(27);
      if (c.word == "EJLS") return ejEntry(intAfter(cmd), std::to_string(intAfter(cmd) + 1));
      if (c.word == "FSLS") return fsEntry("f" + std::to_string(n - 1));
      // Only the first read gets data. A status as the very first answer would make readChunks
      // fail at once instead of waiting.
      return n == 1 ? any(cmd) : std::string("RC=0");
    });
    if (!c.kept.empty()) writeFile(work / c.kept, "earlier good copy");
    RunResult r = run(withPort(c.args), pty.slave);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, c.out);
    std::vector<std::string> cmds = sent();
    EXPECT_EQ(std::count_if(cmds.begin(), cmds.end(),
                            [&](const std::string& cmd) { return startsWith(cmd, c.word); }),
              c.pressAt);
    if (!c.kept.empty()) {
      EXPECT_EQ(readFile(work / c.kept), "earlier good copy");
      // The kept copy alone: the temporary file must be gone too.
      EXPECT_THAT(entries(work.str()), ElementsAre(c.kept));
      std::filesystem::remove(work / c.kept);
    }
    printer.reset();
  }
}

// A signal while a file is being written removes its temporary file and ends the program
// by that signal; an earlier copy stays, and a terminal on standard input is given back.
TEST_F(DownloadTest, SignalMidTransferRemovesTemporaryFileAndKeepsEarlierCopy) {
  struct Case {
    int sig;
    std::string what;
    std::vector<std::string> args;
    std::string target;
    // Compared as a whole, not by its start as in the test above: DMP=2;128 is one particular
    // command.
    std::string stallAt;  // the command the printer stops answering at
    int stallCount;       // at its n-th occurrence
    bool terminal;        // a pseudo-terminal on standard input
  };
  const Case cases[] = {
      {SIGINT, "journal on a terminal", {"-j", "1"}, "1-0001.ej", "EJRD", 3, true},
      {SIGTERM, "journal", {"-j", "1"}, "1-0001.ej", "EJRD", 3, false},
      {SIGHUP, "journal", {"-j", "1"}, "1-0001.ej", "EJRD", 3, false},
      {SIGHUP, "printer file", {"-D", "/log/day.txt"}, "day.txt.gz", "FSRD", 2, false},
      {SIGINT,
       "memory dump on a terminal",
       {"-t", "2", "-o", "eprom.bin"},
       "eprom.bin",
       "DMP=2;128",
       1,
       true},
      {SIGTERM, "memory dump", {"-t", "2", "-o", "eprom.bin"}, "eprom.bin", "DMP=2;128", 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what + " " + strsignal(c.sig));
    // Shared with the printer's thread, which may still wait in it when the test ends.
    auto stall = std::make_shared<std::atomic<int>>(0);  // 1 stalled, 2 released
    auto any = std::make_shared<AnyPrinter>();
    any->ej.chunk = 4;
    // Twelve bytes in chunks of 4: a stall at the third EJRD comes with two chunks taken and the
    // last outstanding.
    any->ej.files[1] = {"1-0001.ej", "abcdefghijkl"};
    auto seen = std::make_shared<int>(0);
    serve([stall, any, seen, c](const std::string& cmd) {
      if (cmd == c.stallAt && ++*seen == c.stallCount) {
        *stall = 1;
        // The limit frees this thread even when a failed ASSERT leaves the test before stall is
        // set to 2.
        waitUntil([&] { return *stall == 2; }, 60000);
      }
      return (*any)(cmd);
    });
    writeFile(work / c.target, "earlier copy");
    std::optional<Pty> pty;
    if (c.terminal) pty.emplace();
    std::vector<std::string> argv = withPort(c.args);
    // Started directly, not through run(), since the signal must reach it while it is still
    // running.
    argv.insert(argv.begin(), VAMOR_BIN_DIR "/download");
    testsupport::RunOptions opts(work.str(), {"VAMOR_PIPE_DIR=" + pipeDir.str()});
    opts.stdinFd = pty ? pty->slave : -1;
    testsupport::Process download(argv, opts);
    auto hasTemporary = [&] {
      for (const auto& name : entries(work.str()))
        if (name[0] == '.') return true;
      return false;
    };
    // A stalled printer alone is not enough: without a temporary file on disk the signal would
    // have nothing to remove, and the directory check below would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return *stall == 1 && hasTemporary(); }));
    const int status = download.stop(c.sig);
    // Ending by the signal and exiting with 128 plus its number both pass: SIGINT, 2, gives 130
    // either way.
    EXPECT_EQ(status < 0 ? 128 + download.endSignal() : status, 128 + c.sig);
    *stall = 2;
    EXPECT_THAT(entries(work.str()), ElementsAre(c.target));
    EXPECT_EQ(readFile(work / c.target), "earlier copy");
    if (pty) {
      // Line mode and echo must be back on once the program has ended.
      termios t;
      tcgetattr(pty->slave, &t);
      EXPECT_TRUE(t.c_lflag & ICANON);
      EXPECT_TRUE(t.c_lflag & ECHO);
    }
    printer.reset();
    std::filesystem::remove(work / c.target);
  }
}

}  // namespace
