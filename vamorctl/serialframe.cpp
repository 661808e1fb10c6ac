// The printer's serial frame protocol: a command framed with start and end characters
// and a CRC-8, the DLE/ENQ handshake, ACK and NAK, busy printers and the "?LR" repeat
// of a lost answer; over the serial driver beside it.
//
// The exchange is a state machine whose states are the communication log's state column.
// It runs in passes: at the top of each one byte is read (none when nothing has come),
// except in "SND" and "RES", which send or read a run themselves, and in the pass after a
// "?LR" request. Each state's step takes that byte and says which state follows; the
// retry policy below makes every decision to try again or give up.
#include <stdio.h>

#include <cstring>

#include "codec/crc.h"
#include "codec/hex.h"
#include "platform/clock.h"
#include "vamorctl/frame.h"
#include "vamorctl/internal.h"

namespace vamorctl {

FrameParams params;

namespace {

constexpr uint32_t kReplyWaitMs = 1500;  // ACK, ENQ and the answer's start byte
constexpr uint32_t kAnswerGapMs = 500;   // from the start byte to the rest of the answer

// ---- statistics ----------------------------------------------------------------------

struct Stats {
  int commands, ack, res, etx, crc, sts;
};
Stats stats;

void printStats(const char* name) {
  fprintf(stderr,
          "\n%s\n  Commands: %8d\nACK errors: %8d\nRES errors: %8d\nETX errors: %8d\n"
          "CRC errors: %8d\nSTS errors: %8d\n",
          name, stats.commands, stats.ack, stats.res, stats.etx, stats.crc, stats.sts);
}

// Every protocol error is counted and shows the whole block.
void countError(int* counter, const char* name) {
  ++*counter;
  printStats(name);
}

// ---- the frame and the state of one exchange -----------------------------------------

// Done is no protocol state: the exchange has its result and ends without a log change.
enum class State { DLE, ENQ, SND, ACK, STX, RES, ETX, LR, CRC, END, TMO, ERR, Done };

const char* stateName(State s) {
  static constexpr const char* kNames[] = {"DLE", "ENQ", "SND", "ACK", "STX", "RES",
                                           "ETX", "?LR", "CRC", "END", "TMO", "ERR"};
  return kNames[static_cast<int>(s)];
}

struct Frame {
  char text[VAMOR_COMMAND_LEN + 3];  // start, command, end, terminator
  char crc[3];
};

void buildFrame(Frame* f, const char* command) {
  size_t n = strnlen(command, VAMOR_COMMAND_LEN);
  f->text[0] = static_cast<char>(params.start);
  memcpy(f->text + 1, command, n);
  f->text[n + 1] = static_cast<char>(params.end);
  f->text[n + 2] = '\0';
  // The checksum runs over the text up to its first zero byte, like the frame that is sent.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(f->text);
  snprintf(f->crc, sizeof f->crc, "%02x", crc8(p, strlen(f->text)));
}

int hexValue(const char* two) {
  int hi = hexDigit(two[0]), lo = hexDigit(two[1]);
  return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

struct Exchange {
  Exchange(AnswerRecord* r, const char* c) : record(r), command(c) {}

  AnswerRecord* record;
  const char* command;
  State state = State::SND;
  bool skipRead = false;  // set by the "?LR" request for the pass after it
  int attempts = 0;       // transmissions, NAKs and silent handshake rounds, shared
  int busy = 0;           // SYN answers to DLE in a row
  bool lastReplyAsked = false;
  uint32_t t0 = 0;
  uint32_t pollWait = 0;
  size_t textPos = 0;
  size_t crcPos = 0;
  Frame frame{};
  ExchangeResult result;

  bool readsThisPass() {
    if (skipRead) {
      skipRead = false;
      return false;
    }
    return state != State::SND && state != State::RES;
  }
  void go(State s) {
    state = s;
    logSetState(stateName(s));
  }
  void mark() { t0 = platform::tickMs(); }
  uint32_t sinceMark() const { return platform::tickMs() - t0; }
  // Ends with the printer's answer in the text, start and end byte included.
  State deliver() {
    record->text[textPos] = '\0';
    result = answered();
    return State::Done;
  }
  // Ends with a result of the link's own, the answer text saying so.
  State endWith(int code) {
    statusAnswer(record->text, code);
    result = linkResult(code);
    return State::Done;
  }
};

// ---- the retry policy ----------------------------------------------------------------
// Every decision to send again, poll again or give up is here, with the limits it counts
// against; the steps below only report what the line did. One count of attempts is shared
// by the transmissions, the NAKs and the silent DLE rounds; asking for the last reply
// starts it afresh, and so does a speed search that finds the printer.
namespace retry {

constexpr int kAttempts = 4;
constexpr int kBusyPolls = 100;         // SYN answers to DLE before the exchange times out
constexpr unsigned kBusyPauseMs = 100;  // before the DLE that follows a NAK or a SYN

bool spendAttempt(Exchange* x) {
  return x->attempts++ < kAttempts;
}

// Before each transmission of the frame.
bool maySend(Exchange* x) {
  return spendAttempt(x);
}

// NAK: the frame is refused; after a handshake it goes again while attempts last.
State refused(Exchange* x) {
  if (!spendAttempt(x)) return State::ERR;
  platform::sleepMs(kBusyPauseMs);
  return State::DLE;
}

// SYN instead of ACK: the printer is busy; ask again whether it is ready.
State busyAfterFrame(Exchange*) {
  platform::sleepMs(kBusyPauseMs);
  return State::DLE;
}

// No ACK in time: ask whether the printer is ready; that round counts when it stays silent.
State noAck(Exchange*) {
  return State::DLE;
}

// ENQ: ready; the frame goes again.
State ready(Exchange* x) {
  x->busy = 0;
  return State::SND;
}

// SYN answering DLE: poll again after a pause, up to kBusyPolls times.
State busyAfterPoll(Exchange* x) {
  if (x->busy++ >= kBusyPolls) return State::TMO;
  platform::sleepMs(kBusyPauseMs);
  return State::DLE;
}

// No answer to DLE in time.
State silentPoll(Exchange* x) {
  return spendAttempt(x) ? State::DLE : State::TMO;
}

// "?LR": the answer was lost, cut short or spoilt. Commands beginning "@@@" may lose it
// without failing; the others ask once for the printer's last reply, then time out.
State askLastReply(Exchange* x) {
  if (strncmp(x->command, "@@@", 3) == 0) {
    return x->endWith(VAMOR_RC_OK);
  }
  if (x->lastReplyAsked) return State::TMO;
  fputs("lr\n", stderr);
  x->lastReplyAsked = true;
  buildFrame(&x->frame, "?LR");
  x->attempts = 0;
  x->busy = 0;
  x->skipRead = true;
  return State::DLE;
}

// The checksum differs: the answer is asked for once more; a repeated answer that fails
// too is given as received.
State badChecksum(Exchange* x) {
  if (!x->lastReplyAsked) return State::LR;
  x->result = linkResult(VAMOR_RC_BAD_CHECKSUM);
  return State::Done;
}

// "TMO": a port opened at speed 0 may search the rates once; a rate that answers starts
// the handshake afresh.
State timedOut(Exchange* x) {
  if (drv::takeSpeedSearchPermission() && drv::speedSearch() != 0) {
    x->attempts = 0;
    return State::DLE;
  }
  return x->endWith(VAMOR_RC_TIMEOUT);
}

}  // namespace retry

// ---- the frame steps -----------------------------------------------------------------

// "SND": the frame and its checksum characters out.
State sendFrame(Exchange* x) {
  if (!retry::maySend(x)) return State::ERR;
  x->textPos = 0;
  drv::sendText(x->frame.text);
  if (params.checksum) drv::sendText(x->frame.crc);
  platform::sleepMs(1);
  x->mark();
  return State::ACK;
}

// "ACK": the printer takes the frame, refuses it, is busy or cancels it; other bytes are
// ignored.
State awaitAck(Exchange* x, int b) {
  switch (b) {
    case frame::ACK:
      x->pollWait = kReplyWaitMs;
      x->mark();
      return State::STX;
    case frame::NAK:
      return retry::refused(x);
    case frame::SYN:
      return retry::busyAfterFrame(x);
    case frame::CAN:
      return State::ERR;
  }
  if (b < 0 && x->sinceMark() > kReplyWaitMs) {
    countError(&stats.ack, "ACK");
    return retry::noAck(x);
  }
  return State::ACK;
}

// "DLE": ask whether the printer is ready, on a clean input.
State sendPoll(Exchange* x) {
  drv::resetInput();
  x->mark();
  x->textPos = 0;
  x->crcPos = 0;
  drv::sendByte(frame::DLE);
  return State::ENQ;
}

// "ENQ": ready, busy, or nothing useful in time.
State awaitReady(Exchange* x, int b) {
  if (b == frame::ENQ) return retry::ready(x);
  if (b == frame::SYN) return retry::busyAfterPoll(x);
  if (x->sinceMark() > kReplyWaitMs) return retry::silentPoll(x);
  return State::ENQ;
}

// "STX": the answer's start byte, which is 0x02 whatever start character is set. A busy
// printer (SYN) gets one DLE poll when it then stays silent for the poll wait.
State awaitStart(Exchange* x, int b) {
  if (b >= 0) x->pollWait = 0;
  if (b == frame::STX) {
    x->record->text[x->textPos++] = static_cast<char>(b);
    x->mark();
    return State::RES;
  }
  if (b == frame::ENQ) return State::STX;  // the printer's answer to our poll; keep waiting
  if (b == frame::SYN) {
    x->mark();
    x->pollWait = kReplyWaitMs;
    return State::STX;
  }
  if (b >= 0) return State::LR;
  if (x->pollWait != 0 && x->sinceMark() > x->pollWait) {
    drv::sendByte(frame::DLE);
    x->mark();
    x->pollWait = 0;
  } else if (x->sinceMark() > kReplyWaitMs) {
    return State::LR;
  }
  return State::STX;
}

// "RES": the answer's body, a buffered run at a time, up to the end character. The mark
// stays at the start byte: once the host has caught up and the gap is over, it is lost.
State readBody(Exchange* x) {
  char* text = x->record->text;
  const uint8_t endByte = static_cast<uint8_t>(params.end);
  size_t room = VAMOR_ANSWER_LEN - x->textPos;
  int n;
  if (room == 0) {
    int next = drv::peekByte();
    if (next >= 0 && next != endByte) return x->endWith(VAMOR_RC_OVERFLOW);
    n = next < 0 ? -1 : 0;
  } else {
    n = drv::readRun(text + x->textPos, room, endByte);
  }
  if (n > 0) {
    x->textPos += static_cast<size_t>(n);
    return State::RES;
  }
  if (n == 0) return State::ETX;
  if (x->sinceMark() > kAnswerGapMs) {
    countError(&stats.res, "RES");
    return State::LR;
  }
  return State::RES;
}

// "ETX": the end character itself.
State readEnd(Exchange* x, int b) {
  char* text = x->record->text;
  if (b >= 0) {
    if (x->textPos >= VAMOR_ANSWER_LEN) return x->endWith(VAMOR_RC_OVERFLOW);
    text[x->textPos++] = static_cast<char>(b);
    text[x->textPos] = '\0';
    if (b == static_cast<uint8_t>(params.end)) {
      x->crcPos = 0;
      return params.checksum ? State::CRC : State::END;
    }
  }
  if (b >= 0 || x->sinceMark() > kAnswerGapMs) {
    countError(&stats.etx, "ETX");
    return State::LR;
  }
  return State::ETX;
}

// "CRC": the two checksum characters, compared with the CRC-8 of start byte to end byte.
State checkCrc(Exchange* x, int b) {
  if (b < 0) {
    if (x->sinceMark() <= kAnswerGapMs) return State::CRC;
    countError(&stats.crc, "CRC");
    return State::LR;
  }
  char* sum = x->record->checksum;
  sum[x->crcPos++] = static_cast<char>(b);
  sum[x->crcPos] = '\0';
  if (x->crcPos < 2) return State::CRC;
  const char* text = x->record->text;
  int mine = crc8(reinterpret_cast<const unsigned char*>(text), strnlen(text, x->textPos));
  return hexValue(sum) == mine ? State::END : retry::badChecksum(x);
}

State step(Exchange* x, int b) {
  switch (x->state) {
    case State::SND:
      return sendFrame(x);
    case State::ACK:
      return awaitAck(x, b);
    case State::DLE:
      return sendPoll(x);
    case State::ENQ:
      return awaitReady(x, b);
    case State::STX:
      return awaitStart(x, b);
    case State::RES:
      return readBody(x);
    case State::ETX:
      return readEnd(x, b);
    case State::CRC:
      return checkCrc(x, b);
    case State::LR:
      return retry::askLastReply(x);
    case State::END:
      return x->deliver();
    case State::TMO:
      return retry::timedOut(x);
    case State::ERR:
      return x->endWith(VAMOR_RC_PROTOCOL);
    case State::Done:
      break;
  }
  return State::Done;
}

ExchangeResult serialExchange(AnswerRecord* record, const char* command) {
  if (!drv::isOpen()) return linkResult(VAMOR_RC_NOT_OPEN);
  Exchange x(record, command);
  buildFrame(&x.frame, command);
  ++stats.commands;
  drv::resetInput();
  // The first transmission goes out without the DLE/ENQ handshake.
  x.go(State::SND);
  for (;;) {
    int b = x.readsThisPass() ? drv::readByte() : -1;
    State next = step(&x, b);
    if (next == State::Done) return x.result;
    if (next != x.state) x.go(next);
  }
}

int serialIsOpen() {
  return drv::isOpen() ? 1 : 0;
}

void serialClose() {
  if (!drv::isOpen()) return;
  printStats("CLOSE");
  drv::close();
}

}  // namespace

int frameStart() {
  return params.start;
}
int frameEnd() {
  return params.end;
}

const Link serialLink = {drv::open,        serialIsOpen,   drv::speed,
                         drv::modemStatus, serialExchange, serialClose};

}  // namespace vamorctl
