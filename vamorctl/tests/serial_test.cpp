// The serial frame protocol against a scripted printer on a real pseudo-terminal, with
// the time-outs on a clock that runs ten times as fast as real time.
#include <gtest/gtest.h>
#include <termios.h>

#include <string>

#include "vamorctl/tests/pty_printer.h"
#include "vamorctl/tests/scaled_clock.h"
#include "vamorctl/vamorctl.h"

using namespace testpeer;

namespace {

// Runs the library's public calls against a PtyPrinter whose script picks the reply to each frame
// and DLE, then compares the host's AnswerRecord with the events the printer recorded. The link,
// the frame settings and the clock are state inside the library, shared by the tests. A printer is
// local to its test body, so it is gone before TearDown closes a link that is still open; tests
// that use several printers close the link before the next open. TearDown also puts back STX, ETX
// and the checksum, which one test switches off.
struct SerialTest : ::testing::Test {
  testclock::Scope clock{10.0};
  AnswerRecord rec{};
  void TearDown() override {
    vamorClose();
    vamorSetCommParam(0x02, 0x03, 1);
  }
  // ASSERT macros need a void function and on failure leave only this helper, so the test body
  // would go on after a failed open. Speed 0 asks the library to search for the rate.
  void open(PtyPrinter& printer, int speed = 9600) {
    ASSERT_TRUE(printer.ok());
    ASSERT_NE(vamorOpen(printer.portName().c_str(), speed), 0);
  }
};

// For "RC=0" this gives nine characters: ACK, STX, the four of the answer, ETX and two checksum
// digits.
std::string ackAnswer(const std::string& answer) {
  return std::string(1, ACK) + answerFrame(answer);
}

TEST_F(SerialTest, CleanExchangeTakesOneTransmission) {
  PtyPrinter printer([](const Event& e) { return e.isDle ? "" : ackAnswer("?ST=1;2;3"); });
  open(printer);
  EXPECT_EQ(vamorCommand(&rec, "?ST"), SEVERITY_OK);
  EXPECT_STREQ(rec.text, "?ST=1;2;3");
  // The name in front of the equals sign counts as a field: ?ST, 1, 2 and 3 make four.
  EXPECT_EQ(rec.fieldCount, 4);
  EXPECT_EQ(printer.count(true), 0);
  auto ev = printer.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].command, "?ST");
  EXPECT_EQ(ev[0].crc, crcText("\x02?ST\x03"));
  EXPECT_EQ(rec.checksum, crcText("\x02?ST=1;2;3\x03"));
}

TEST_F(SerialTest, UppercaseChecksumAccepted) {
  PtyPrinter printer([](const Event& e) {
    if (e.isDle) return std::string();
    std::string f = std::string(1, STX) + "RC=0" + ETX;
    std::string crc = crcText(f);
    for (char& c : crc) c = static_cast<char>(toupper(c));
    return std::string(1, ACK) + f + crc;
  });
  open(printer);
  EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_OK);
  // A checksum mismatch would bring a second frame, ?LR, so a single frame shows that the
  // uppercase digits were accepted.
  EXPECT_EQ(printer.count(false), 1);
}

// Replies to the first frames, DLEs and so on, in order of arrival; afterwards the default.
struct Sequence {
  std::vector<std::string> frames, dles;
  // Frames and DLEs advance separate positions, so a DLE between two frames does not use up a
  // frame's reply.
  size_t f = 0, d = 0;
  std::string operator()(const Event& e) {
    if (e.isDle) return d < dles.size() ? dles[d++] : std::string(1, ENQ);
    return f < frames.size() ? frames[f++] : std::string();
  }
};

TEST_F(SerialTest, RecoversFromRefusalsAndBusy) {
  struct Case {
    const char* name;
    Sequence script;
    int frames, dles;
  };
  // In the first case the NAK leads to one DLE, answered ENQ by default, and a second frame. In
  // the second, the SYN to the frame and three SYNs to DLEs keep the host asking; the fourth DLE
  // gets ENQ and the frame goes out again. In the third, the SYNs come after the ACK, so nothing
  // is repeated.
  Case cases[] = {
      {"NAK, then accepted", {{std::string(1, NAK), ackAnswer("RC=0")}, {}}, 2, 1},
      {"busy after the frame and the DLEs, then accepted",
       {{std::string(1, SYN), ackAnswer("RC=0")}, {"\x16", "\x16", "\x16", "\x05"}},
       2,
       4},
      {"busy while the answer is prepared",
       {{std::string(1, ACK) + SYN + SYN + answerFrame("RC=0")}, {}},
       1,
       0},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // std::ref makes the printer thread step through this case's own Sequence, not a copy. The
    // Sequence must outlive the printer, whose destructor joins that thread.
    PtyPrinter printer(std::ref(c.script));
    open(printer);
    EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_OK);
    EXPECT_EQ(rec.result.code, 0);
    EXPECT_EQ(printer.count(false), c.frames);
    EXPECT_EQ(printer.count(true), c.dles);
    vamorClose();
  }
}

TEST_F(SerialTest, BadChecksumAsksForTheLastReply) {
  // The frame counts as damaged only as long as its real checksum is not "00".
  std::string bad = std::string(1, ACK) + STX + "RC=0" + ETX + "00";
  {
    // The second entry answers the ?LR request, and its code 26 becomes the result of the command
    // X.
    Sequence script{{bad, ackAnswer("RC=26")}, {}};
    PtyPrinter printer(std::ref(script));
    open(printer);
    testing::internal::CaptureStderr();
    EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_WARNING);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("lr\n"), std::string::npos);
    EXPECT_EQ(rec.result.code, 26);
    auto ev = printer.events();
    ASSERT_EQ(printer.count(false), 2);
    EXPECT_EQ(ev.back().command, "?LR");
    EXPECT_EQ(ev.back().crc, crcText("\x02?LR\x03"));
    vamorClose();
  }
  {
    // The ?LR reply is damaged too, and that ends the command with -3. A third frame would have
    // met silence, as the script has only two replies.
    Sequence script{{bad, bad}, {}};
    PtyPrinter printer(std::ref(script));
    open(printer);
    EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_ERROR);
    EXPECT_EQ(rec.result.code, -3);
    EXPECT_STREQ(rec.result.message, "Válasz CRC hiba");
    EXPECT_STREQ(rec.text, "RC=0");  // the answer as received
  }
}

TEST_F(SerialTest, AnswerMustFitTheAnswerText) {
  // Start byte, answer and end byte share the 2048 characters.
  for (size_t len : {2046u, 2047u, 5000u}) {
    SCOPED_TRACE(len);
    // The two characters of "A=" are part of len. With 2046 the frame takes 2046 + 2 = 2048
    // characters and just fits; 2047 needs 2049.
    std::string answer = "A=" + std::string(len - 2, 'x');
    PtyPrinter printer([&](const Event& e) { return e.isDle ? "" : ackAnswer(answer); });
    open(printer);
    int severity = vamorCommand2(&rec, "A");
    if (len == 2046) {
      EXPECT_EQ(severity, SEVERITY_OK);
      EXPECT_EQ(rec.fields[1].length, 2044);
    } else {
      EXPECT_EQ(rec.result.code, -4);
      EXPECT_STREQ(rec.text, "RC=-4;NOP");
    }
    vamorClose();
  }
}

TEST_F(SerialTest, SilenceEndsInTimeOutAfterFourDleRounds) {
  PtyPrinter printer([](const Event&) { return std::string(); });
  open(printer);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vamorCommand2(&rec, "?ST"), SEVERITY_ERROR);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(rec.result.code, -1);
  EXPECT_STREQ(rec.result.message, "TimeOut");
  EXPECT_STREQ(rec.text, "RC=-1;NOP");
  // The frame is not repeated, because no DLE was ever answered with ENQ.
  EXPECT_EQ(printer.count(false), 1);
  EXPECT_EQ(printer.count(true), 4);
  EXPECT_NE(err.find("\nACK\n  Commands: "), std::string::npos);
}

TEST_F(SerialTest, LostAnswerFailsOnlyForOrdinaryCommands) {
  // Acknowledged, then the answer never starts: one last-reply request, then give up.
  PtyPrinter printer(
      [](const Event& e) { return e.isDle ? std::string(1, ENQ) : std::string(1, ACK); });
  open(printer);
  testing::internal::CaptureStderr();
  EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_ERROR);
  EXPECT_EQ(rec.result.code, -1);
  // DLEs are left out, so the comparison covers just the order of the frames.
  std::vector<std::string> frames;
  for (const Event& e : printer.events()) {
    if (!e.isDle) frames.push_back(e.command);
  }
  EXPECT_EQ(frames, (std::vector<std::string>{"X", "?LR"}));
  // The printer still acknowledges without answering, yet this command reports success with a
  // made-up "RC=0;NOP".
  EXPECT_EQ(vamorCommand2(&rec, "@@@RESET"), SEVERITY_OK);
  testing::internal::GetCapturedStderr();
  EXPECT_STREQ(rec.text, "RC=0;NOP");
}

TEST_F(SerialTest, PersistentBusyGivesUpAfterHundredSyns) {
  PtyPrinter printer([](const Event&) { return std::string(1, SYN); });
  open(printer);
  EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_ERROR);
  EXPECT_EQ(rec.result.code, -1);
  EXPECT_EQ(printer.count(false), 1);
  // SYN shows a living printer, so busy replies are not held to the four DLE rounds that silence
  // gets. Without an ENQ the frame is never sent again.
  EXPECT_EQ(printer.count(true), 101);
}

TEST_F(SerialTest, SpeedZeroAllowsOneSearchAfterATimeOut) {
  PtyPrinter printer([](const Event&) { return std::string(); });
  open(printer, 0);  // nothing answers the search at open either
  testing::internal::CaptureStderr();
  EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_ERROR);
  // This second time-out must not start another search, which would add 11 more DLEs to the 30
  // expected below.
  EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_ERROR);
  testing::internal::GetCapturedStderr();
  // Every tty rate of the table at open, four DLE rounds, one more search, four rounds.
  EXPECT_EQ(printer.count(true), 11 + 4 + 11 + 4);
  EXPECT_EQ(rec.result.code, -1);
}

TEST_F(SerialTest, RefusalsEndInProtocolError) {
  struct Case {
    char reply;
    int frames;
  };
  // NAKs count against the same four attempts as transmissions; CAN gives up at once.
  for (Case c : {Case{NAK, 2}, Case{CAN, 1}}) {
    // The cast makes the trace show 21 for NAK or 24 for CAN instead of a control character.
    SCOPED_TRACE(static_cast<int>(c.reply));
    PtyPrinter printer(
        [&](const Event& e) { return e.isDle ? std::string(1, ENQ) : std::string(1, c.reply); });
    open(printer);
    EXPECT_EQ(vamorCommand2(&rec, "X"), SEVERITY_ERROR);
    EXPECT_EQ(rec.result.code, -2);
    EXPECT_STREQ(rec.text, "RC=-2;NOP");
    // With NAK, the first frame, its NAK, the second frame and its NAK use up the four attempts,
    // hence two frames.
    EXPECT_EQ(printer.count(false), c.frames);
    vamorClose();
  }
}

TEST_F(SerialTest, NoChecksumWhenTheFlagIsCleared) {
  // The printer below is built with checksum false to match. Otherwise it would wait for two more
  // characters after ETX and never deliver the frame.
  vamorSetCommParam(0x02, 0x03, 0);
  PtyPrinter printer(
      [](const Event& e) {
        return e.isDle ? "" : std::string(1, ACK) + answerFrame("RC=0", false);
      },
      false);
  open(printer);
  EXPECT_EQ(vamorCommand2(&rec, "?ST"), SEVERITY_OK);
  auto ev = printer.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].crc, "");
  EXPECT_STREQ(rec.checksum, "");
}

TEST_F(SerialTest, ClosedOrMissingPortGivesNotOpen) {
  EXPECT_EQ(vamorOpen("com:/nonexistent/tty", 9600), 0);
  EXPECT_EQ(vamorIsOpen(), 0);
  EXPECT_EQ(vamorCommand2(&rec, "?ST"), SEVERITY_ERROR);
  EXPECT_EQ(rec.result.code, -998);
  // The speed passed to the failed open can still be read back.
  EXPECT_EQ(vamorGetSpeed(), 9600);
  EXPECT_EQ(vamorGetMSR(), -1);
}

TEST_F(SerialTest, SpeedSearchAtOpenKeepsTheRateThatAnswers) {
  // At this rate a 10 ms sleep lasts 10 / 0.05 = 200 ms of real time. It replaces the fixture's
  // tenfold clock.
  testclock::Scope slow(0.05);  // the probe's 10 ms wait, stretched for the peer thread
  // The script needs the printer's descriptor, which exists only after construction. It is set
  // before open() sends the first DLE, so the script does not see -1.
  int slave = -1;
  PtyPrinter printer([&](const Event& e) {
    termios t;
    tcgetattr(slave, &t);
    // A pseudo-terminal carries bytes at whatever rate is set, so the script itself must stay
    // silent until the host has set 19200.
    return e.isDle && cfgetospeed(&t) == B19200 ? std::string(1, ENQ) : std::string();
  });
  slave = printer.slave();
  open(printer, 0);
  EXPECT_EQ(vamorGetSpeed(), 19200);
  EXPECT_EQ(printer.count(true), 4);  // 115200, 57600, 38400, 19200; 14400 is no tty rate
}

TEST_F(SerialTest, ModeStringsAndDeviceNames) {
  PtyPrinter printer([](const Event&) { return std::string(); });
  ASSERT_TRUE(printer.ok());
  std::string base = printer.portName();
  // A pseudo-terminal keeps 8 data bits without parity, so only the rate shows here.
  termios t;
  // The rate in the parentheses wins over the speed argument: 9600 is set, not 38400. The silent
  // printer does no harm, as a given speed needs no search.
  ASSERT_EQ(vamorOpen((base + "(9600,E,7,1)").c_str(), 38400), 1);
  tcgetattr(printer.slave(), &t);
  EXPECT_EQ(cfgetospeed(&t), B9600);
  vamorClose();
  ASSERT_EQ(vamorOpen(base.c_str(), 38400), 1);
  tcgetattr(printer.slave(), &t);
  EXPECT_EQ(cfgetospeed(&t), B38400);
  EXPECT_EQ(vamorGetSpeed(), 38400);
  vamorClose();
  // An unknown parity letter makes the open fail, as does the name below that has no colon after
  // "com".
  EXPECT_EQ(vamorOpen((base + "(9600,X,8,1)").c_str(), 9600), 0);
  EXPECT_EQ(vamorOpen("comX", 9600), 0);
}

}  // namespace
