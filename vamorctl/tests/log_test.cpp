// The communication log: line layouts, weekday files, day change and suspension, on an
// injected calendar clock and millisecond tick.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/clock.h"
#include "platform/wallclock.h"
#include "testsupport/testsupport.h"
#include "vamorctl/internal.h"
#include "vamorctl/vamorctl.h"

namespace fs = std::filesystem;
using vamorctl::Direction;

namespace {

// Checks the communication log by comparing whole files with the expected text, which works
// because both time sources are under the test's control. g_now feeds the date stamps and the
// choice of the weekday file, g_tick the elapsed-time columns, and the tests move them by hand
// between calls. The fixture installs both clocks before logging starts and removes them after it
// has stopped. The last tests look at stderr instead, where failures to open or write the log are
// reported.
time_t g_now;
uint32_t g_tick;
time_t fakeNow() {
  return g_now;
}
uint32_t fakeTick() {
  return g_tick;
}
// Only moves the tick, so a wait inside the library returns at once yet appears to have taken its
// time; the calendar clock stands still.
void fakeSleep(unsigned ms) {
  g_tick += ms;
}
const platform::Clock kFakeClock = {fakeTick, fakeSleep};

// Wednesday 2026-12-16 10:00:00 UTC.
constexpr time_t kWednesday = 1797415200;
constexpr const char* kSeparator = "-----------------------------\n";

using testsupport::readFile;
std::string slurp(const fs::path& p) {
  return readFile(p);
}

struct LogTest : ::testing::Test {
  testsupport::TempDir tmp{"vamorlog"};
  const fs::path dir = tmp.path();
  std::string base;
  void SetUp() override {
    // The expected stamps are in UTC; tzset makes the C library take up the changed variable.
    setenv("TZ", "UTC", 1);
    tzset();
    g_now = kWednesday;
    g_tick = 1000;
    platform::setWallNow(fakeNow);
    platform::setClock(&kFakeClock);
    base = (dir / "comm.log").string();
  }
  void TearDown() override {
    // Stopped while the fake clocks are still installed, as a running log writes a dated closing
    // line. The resume covers a test that broke off while suspended.
    vamorStopLogging();
    vamorLogResume();
    platform::setWallNow(nullptr);
    platform::setClock(nullptr);
    // The state word outlives a log, and ResultVerdictsAndRevisionWords expects to find "-" in its
    // column.
    vamorctl::logSetState("-");
  }
  void setMtime(const fs::path& p, time_t t) {
    timespec ts[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), ts, 0), 0);
  }
};

// What each start at the fixture's initial time writes first; it no longer fits once a test has
// moved g_now.
const std::string kHeader = std::string("2026.12.16 10:00:00\tStart logging\n") +
                            "2026.12.16 10:00:00\tVamorCTL [1.44]\n" + kSeparator;

TEST_F(LogTest, CommandLinesHaveTheirLayout) {
  ASSERT_EQ(vamorStartLogging(base.c_str()), 1);
  // The first time column counts seconds since the log was started at tick 1000, the second
  // milliseconds since logCommandStart. Tick 1500 therefore gives 0.500 and 0, and tick 1510 gives
  // 0.510 and 10.
  g_tick = 1500;
  vamorctl::logCommandStart();
  vamorctl::logSetState("SND");
  // The literal is split after \x03 because the hex escape would otherwise swallow the "a1" that
  // follows. The length of 7 counts the two control bytes, "?ST" and "a1".
  vamorctl::logRaw(Direction::Out,
                   "\x02?ST\x03"
                   "a1",
                   7);
  g_tick = 1510;
  vamorctl::logSetState("ACK");
  vamorctl::logRaw(Direction::In, "\x06", 1);
  // 1510 to 1529 is a gap of 19 ms and 1529 to 1549 one of 20, the two sides of the limit for
  // joining bytes of one direction.
  g_tick = 1529;
  vamorctl::logRaw(Direction::In, "x", 1);  // within 20 ms: same line
  g_tick = 1549;
  vamorctl::logRaw(Direction::In, "y", 1);  // 20 ms later: a new line
  vamorLogGeneral("drvOpen, com properties set up. Last command result=%d", 1);
  vamorctl::logSetState("END");
  ErrorEntry timeout{};
  // The entry for -1 is filled from the library's own error table. The log pads codes to three
  // places, so -1 appears as "-01" and 26 as "026".
  vamorGetError(-1, &timeout);
  vamorLogResult(&timeout);
  vamorLogMessage("free %s", "text");
  vamorStopLogging();

  std::string want =
      kHeader + "2026.12.16 10:00:00" + "\n    0.500     0 SND  OUT\t<STX>?ST<ETX>a1" +
      "\n    0.510    10 ACK  IN \t<ACK>x" + "\n    0.549    49 ACK  IN \ty" +
      "\n    0.549    49 ACK  drvOpen, com properties set up. Last command result=1\n" +
      "\n    0.549    49 END  RC=-01 ERROR (TimeOut)\n" + kSeparator +
      "2026.12.16 10:00:00\tfree text\n" + "2026.12.16 10:00:00\tStop logging\n\n";
  // "comm.log" becomes "comm.003" as Wednesday is day 3; Thursday's file ends in 004.
  EXPECT_EQ(slurp(dir / "comm.003"), want);
}

TEST_F(LogTest, ResultVerdictsAndRevisionWords) {
  ASSERT_EQ(vamorStartLogging(base.c_str()), 1);
  vamorctl::logCommandStart();
  ErrorEntry ok{0, SEVERITY_OK, "Rendben"}, warn{26, SEVERITY_WARNING, "Adómemória betelt"};
  vamorLogResult(&ok);
  vamorLogResult(&warn);
  // Without a result only the separator is written, which is why two of them follow each other in
  // the expected text.
  vamorLogResult(nullptr);
  // The third word of a complete $Id$ text is logged, here "1.7"; the two texts after it do not
  // have that form and are logged whole.
  vamorLogRevision("mod", "$Id: mod.c 1.7 2009/01/01 $");
  vamorLogRevision("mod", "plain text");
  vamorLogRevision("mod", "$Id: short");
  vamorStopLogging();
  std::string want =
      kHeader + "\n    0.000     0 -    RC=000 OK (Rendben)\n" + kSeparator +
      "\n    0.000     0 -    RC=026 WARNING (Adómemória betelt)\n" + kSeparator + kSeparator +
      "2026.12.16 10:00:00\tmod [1.7]\n" + "2026.12.16 10:00:00\tmod [plain text]\n" +
      "2026.12.16 10:00:00\tmod [$Id: short]\n" + "2026.12.16 10:00:00\tStop logging\n\n";
  EXPECT_EQ(slurp(dir / "comm.003"), want);
}

TEST_F(LogTest, WeekdayFileIsAppendedTodayAndRestartedAfterAWeek) {
  struct Case {
    const char* name;
    time_t mtime;
    bool appended;
  };
  // Only a file last written on the same day is continued. One from exactly a week ago has the
  // same weekday but is started afresh, and so is yesterday's.
  const Case cases[] = {
      {"an hour ago", kWednesday - 3600, true},
      {"eight days ago", kWednesday - 8 * 86400, false},
      {"a week ago", kWednesday - 7 * 86400, false},
      {"yesterday", kWednesday - 86400, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = dir / "comm.003";
    std::ofstream(file) << "old\n";
    // Set after the stream has closed, because writing would move the time again.
    setMtime(file, c.mtime);
    ASSERT_EQ(vamorStartLogging(base.c_str()), 1);
    vamorStopLogging();
    EXPECT_EQ(slurp(file).rfind("old\n", 0) == 0, c.appended);
  }
  // A name without extension gets one; the same start twice on a day appends.
  std::string bare = (dir / "bare").string();
  ASSERT_EQ(vamorStartLogging(bare.c_str()), 1);
  // Written "now" by the log's clock, whatever day the test runs on.
  setMtime(dir / "bare.003", g_now);
  // A null name starts the log again under the name given last.
  ASSERT_EQ(vamorStartLogging(nullptr), 1);
  vamorStopLogging();
  std::string text = slurp(dir / "bare.003");
  EXPECT_NE(text.find("Start logging", text.find("Start logging") + 1), std::string::npos);
}

TEST_F(LogTest, DayChangeMovesToTheNextFileAfterTheResult) {
  ASSERT_EQ(vamorStartLogging(base.c_str()), 1);
  ErrorEntry ok{0, SEVERITY_OK, "Rendben"};
  // 10:00 plus 14 hours is midnight. The result is still written to Wednesday's file, so a
  // command's lines stay together, and the change of file follows it.
  g_now = kWednesday + 14 * 3600 + 5;  // Thursday 00:00:05
  vamorLogResult(&ok);
  vamorLogMessage("after midnight");
  vamorStopLogging();
  std::string wed = slurp(dir / "comm.003");
  EXPECT_NE(wed.find("RC=000 OK (Rendben)\n" + std::string(kSeparator)), std::string::npos);
  EXPECT_EQ(wed.find("after midnight"), std::string::npos);
  std::string thu = slurp(dir / "comm.004");
  EXPECT_EQ(thu.rfind("2026.12.17 00:00:05\tStart logging\n", 0), 0u);
  EXPECT_NE(thu.find("after midnight"), std::string::npos);
}

TEST_F(LogTest, SuspendedLogWritesNothingAtAll) {
  ASSERT_EQ(vamorStartLogging(base.c_str()), 1);
  std::string before = slurp(dir / "comm.003");
  EXPECT_EQ(vamorLogSuspend(), 0);
  // Suspending returns the previous state and does not count: after two suspends a single resume
  // switches the log on again, and the second one returns 0.
  EXPECT_EQ(vamorLogSuspend(), 1);
  ErrorEntry ok{0, SEVERITY_OK, "Rendben"};
  g_now += 86400;  // even the day change waits
  vamorLogMessage("hidden");
  vamorLogGeneral("hidden");
  vamorctl::logRaw(Direction::Out, "hidden", 6);
  vamorLogResult(&ok);
  EXPECT_EQ(slurp(dir / "comm.003"), before);
  EXPECT_FALSE(fs::exists(dir / "comm.004"));
  EXPECT_EQ(vamorLogResume(), 1);
  EXPECT_EQ(vamorLogResume(), 0);
}

// What the library writes on its error stream while `body` runs.
template <typename Body>
std::string stderrOf(const fs::path& scratch, Body body) {
  // Flushed before each switch of descriptor 2, so earlier text stays out of the capture and the
  // body's own text does not miss it. Replacing the descriptor also catches output that bypasses
  // stdio.
  fflush(stderr);
  int saved = dup(2);
  int file = open((scratch / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(file, 2);
  close(file);
  body();
  fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text = slurp(scratch / "stderr");
  // Removed because StartFailuresLeaveLoggingOff expects the directory to be empty afterwards.
  fs::remove(scratch / "stderr");
  return text;
}

TEST_F(LogTest, StartFailuresLeaveLoggingOff) {
  vamorStopLogging();
  std::string missing = (dir / "missing" / "comm.log").string();
  std::string err = stderrOf(dir, [&] {
    EXPECT_EQ(vamorStartLogging(missing.c_str()), 0);
    EXPECT_EQ(vamorStartLogging(std::string(5000, 'a').c_str()), 0);  // refused, not cut
    vamorLogMessage("nowhere");                                       // no file: nothing happens
  });
  // The exact match also shows that the overlong name was refused without a message.
  EXPECT_EQ(err, (dir / "missing" / "comm.003").string() + ": No such file or directory\n");
  EXPECT_TRUE(fs::is_empty(dir));
}

// A log on a full disk says so once, not at every line, and not never.
TEST_F(LogTest, WriteFailureIsSaidOnce) {
  vamorStopLogging();
  // Linux lets /dev/full be opened but fails writes with "No space left on device", so the start
  // still returns 1 and the error comes from writing. The link has the name of the weekday file
  // that the start will open.
  fs::create_symlink("/dev/full", dir / "comm.003");
  std::string err = stderrOf(dir, [&] {
    EXPECT_EQ(vamorStartLogging(base.c_str()), 1);
    vamorLogMessage("one");
    vamorLogGeneral("two");
    vamorLogResult(nullptr);
  });
  EXPECT_EQ(err, (dir / "comm.003").string() + ": No space left on device\n");
}

}  // namespace
