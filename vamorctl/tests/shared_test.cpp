// libvamorctl.so as a program binds it: real time, a real pseudo-terminal, a real log.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testsupport/testsupport.h"
#include "vamorctl/tests/pty_printer.h"
#include "vamorctl/vamorctl.h"

namespace fs = std::filesystem;
using namespace testpeer;

namespace {

// Checks whole exchanges on the real clock, including the text of the log file and the reports on
// stderr. The first test compares a complete log, which withoutTimes makes repeatable by replacing
// its clock readings. The second has the printer ignore one frame and measures how long the host
// waits before it recovers.
const std::string kSep = "-----------------------------\n";

// Log text with the clock readings replaced: "T" for a time stamp, "t" for the
// seconds and milliseconds columns of a data or result line.
std::string withoutTimes(const std::string& text) {
  std::string out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t i = 0;
    // Moves i past a run of matching characters and tells whether there was at least one.
    auto skip = [&](auto pred) {
      size_t from = i;
      while (i < line.size() && pred(line[i])) ++i;
      return i > from;
    };
    auto digit = [](char c) { return c >= '0' && c <= '9'; };
    auto blank = [](char c) { return c == ' '; };
    // A time stamp fills the first 19 characters, with dots at 4 and 7 and a colon at 13; the text
    // behind it is kept.
    if (line.size() >= 19 && line[4] == '.' && line[7] == '.' && line[13] == ':') {
      // The comma drops the first result, so leading blanks are optional. " 0.015  15 SND" passes
      // as digits, dot, digits, blanks, digits and a space, and becomes "t SND". A line that fails
      // part way is copied whole.
      out += "T" + line.substr(19);
    } else if (skip(blank), skip(digit) && i < line.size() && line[i] == '.' &&
                                (++i, skip(digit)) && skip(blank) && skip(digit) &&
                                i < line.size() && line[i] == ' ') {
      out += "t" + line.substr(i);
    } else {
      out += line;
    }
    out += "\n";
  }
  return out;
}

TEST(SharedLibrary, CleanExchangeIsLoggedStateByState) {
  testsupport::TempDir tmp("vamorshared");
  fs::path dir = tmp.path();
  PtyPrinter printer([](const Event& e) {
    return e.isDle ? std::string() : std::string(1, ACK) + answerFrame("?ST=0;1");
  });
  ASSERT_TRUE(printer.ok());
  ASSERT_EQ(vamorOpen(printer.portName().c_str(), 9600), 1);
  ASSERT_EQ(vamorStartLogging((dir / "comm.log").c_str()), 1);
  AnswerRecord rec;
  int states[VAMOR_STATES];
  EXPECT_EQ(vamorGetStates2(&rec, states), SEVERITY_OK);
  EXPECT_EQ(states[0], 0);
  EXPECT_EQ(states[1], 1);
  // The answer carries two values, so the states after them read 0.
  EXPECT_EQ(states[2], 0);
  testing::internal::CaptureStderr();
  // Closing also ends the log with its "Stop logging" line, so it must come before the file is
  // read.
  vamorClose();
  EXPECT_NE(testing::internal::GetCapturedStderr().find("\nCLOSE\n  Commands:        1\n"),
            std::string::npos);

  fs::path file;
  // Takes the log under whatever name it has, which relies on it being the sole entry in the
  // directory.
  for (const auto& entry : fs::directory_iterator(dir)) file = entry.path();
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string crcOut = crcText("\x02?ST\x03"), crcIn = crcText("\x02?ST=0;1\x03");
  std::string want = std::string("T\tStart logging\n") + "T\tVamorCTL [1.44]\n" + kSep + "T\n" +
                     "t SND  OUT\t<STX>?ST<ETX>" + crcOut + "\n" + "t ACK  IN \t<ACK>\n" +
                     "t STX  IN \t<STX>\n" + "t RES  IN \t?ST=0;1\n" + "t ETX  IN \t<ETX>\n" +
                     "t CRC  IN \t" + crcIn + "\n" + "t END  RC=000 OK (Rendben)\n" + kSep +
                     "T\tStop logging\n\n";
  EXPECT_EQ(withoutTimes(ss.str()), want);
}

TEST(SharedLibrary, UnacknowledgedFrameIsSentAgainAfterTheHandshake) {
  int frames = 0;
  PtyPrinter printer([&](const Event& e) {
    if (e.isDle) return std::string(1, ENQ);
    // Silence on the first frame makes the host send a DLE; the ENQ lets it repeat the frame,
    // which is then answered.
    return ++frames == 1 ? std::string() : std::string(1, ACK) + answerFrame("RC=0");
  });
  ASSERT_EQ(vamorOpen(printer.portName().c_str(), 9600), 1);
  AnswerRecord rec;
  auto start = std::chrono::steady_clock::now();
  testing::internal::CaptureStderr();
  EXPECT_EQ(vamorCommand(&rec, "EJFS=%d", 7), SEVERITY_OK);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("\nACK\n"), std::string::npos);
  // No scaled clock is installed here, so the wait for the missing ACK takes at least 1.5 real
  // seconds.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_EQ(printer.count(true), 1);
  EXPECT_EQ(printer.count(false), 2);
  EXPECT_EQ(printer.events().back().command, "EJFS=7");
  vamorClose();
}

}  // namespace
