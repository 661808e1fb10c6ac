// The printer's serial frame protocol: a command framed with start and end characters
// and a CRC-8, the DLE/ENQ handshake, ACK and NAK, busy printers and the "?LR" repeat
// of a lost answer; over the serial driver beside it.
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
constexpr unsigned kBusyRetryMs = 100;   // between DLEs while the printer is busy
constexpr int kMaxAttempts = 4;          // transmissions and handshake rounds, shared
constexpr int kMaxBusy = 100;            // SYN answers to DLE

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

enum class State { DLE, ENQ, SND, ACK, STX, RES, ETX, LR, CRC, END, TMO, ERR };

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
  State state = State::SND;
  bool skipRead = true;
  int attempts = 0;
  int busy = 0;
  bool lastReplyAsked = false;
  uint32_t t0 = 0;
  uint32_t pollWait = 0;
  size_t textPos = 0;
  size_t crcPos = 0;
  Frame frame{};

  void go(State s) {
    state = s;
    logSetState(stateName(s));
  }
  static uint32_t since(uint32_t mark) { return platform::tickMs() - mark; }
};

bool serialExchange(AnswerRecord* record, const char* command, int* code) {
  if (!drv::isOpen()) {
    *code = VAMOR_RC_NOT_OPEN;
    return true;
  }
  char* text = record->text;
  const uint8_t endByte = static_cast<uint8_t>(params.end);
  Exchange x;
  buildFrame(&x.frame, command);
  ++stats.commands;
  drv::resetInput();
  // The first transmission goes out without the DLE/ENQ handshake.
  x.go(State::SND);

  for (;;) {
    int b = -1;
    if (x.skipRead) {
      x.skipRead = false;
    } else {
      b = drv::readByte();
    }
    switch (x.state) {
      case State::SND:
        if (x.attempts++ >= kMaxAttempts) {
          x.go(State::ERR);
          break;
        }
        x.textPos = 0;
        drv::sendText(x.frame.text);
        if (params.checksum) drv::sendText(x.frame.crc);
        platform::sleepMs(1);
        x.t0 = platform::tickMs();
        x.go(State::ACK);
        break;

      case State::ACK:
        if (b == frame::ACK) {
          x.pollWait = kReplyWaitMs;
          x.t0 = platform::tickMs();
          x.go(State::STX);
        } else if (b == frame::NAK) {
          if (x.attempts++ >= kMaxAttempts) {
            x.go(State::ERR);
          } else {
            platform::sleepMs(kBusyRetryMs);
            x.go(State::DLE);
          }
        } else if (b == frame::SYN) {
          platform::sleepMs(kBusyRetryMs);
          x.go(State::DLE);
        } else if (b == frame::CAN) {
          x.go(State::ERR);
        } else if (b < 0 && x.since(x.t0) > kReplyWaitMs) {
          ++stats.ack;
          printStats("ACK");
          x.go(State::DLE);
        }
        break;

      case State::DLE:
        drv::resetInput();
        x.t0 = platform::tickMs();
        x.textPos = 0;
        x.crcPos = 0;
        drv::sendByte(frame::DLE);
        x.go(State::ENQ);
        break;

      case State::ENQ:
        if (b == frame::ENQ) {
          x.busy = 0;
          x.go(State::SND);
          x.skipRead = true;
        } else if (b == frame::SYN) {
          if (x.busy++ >= kMaxBusy) {
            x.go(State::TMO);
          } else {
            platform::sleepMs(kBusyRetryMs);
            x.go(State::DLE);
          }
        } else if (x.since(x.t0) > kReplyWaitMs) {
          x.go(x.attempts++ >= kMaxAttempts ? State::TMO : State::DLE);
        }
        break;

      case State::STX:
        if (b >= 0) x.pollWait = 0;
        if (b == frame::STX) {
          text[x.textPos++] = static_cast<char>(b);
          x.t0 = platform::tickMs();
          x.go(State::RES);
          x.skipRead = true;
        } else if (b == frame::ENQ) {
          // the printer's answer to our poll; keep waiting
        } else if (b == frame::SYN) {
          x.t0 = platform::tickMs();
          x.pollWait = kReplyWaitMs;
        } else if (b < 0) {
          if (x.pollWait != 0 && x.since(x.t0) > x.pollWait) {
            drv::sendByte(frame::DLE);
            x.t0 = platform::tickMs();
            x.pollWait = 0;
          } else if (x.since(x.t0) > kReplyWaitMs) {
            x.go(State::LR);
          }
        } else {
          x.go(State::LR);
        }
        break;

      case State::RES: {
        x.skipRead = true;
        size_t room = VAMOR_ANSWER_LEN - x.textPos;
        int n;
        if (room == 0) {
          int next = drv::peekByte();
          if (next >= 0 && next != endByte) {
            statusAnswer(text, VAMOR_RC_OVERFLOW);
            *code = VAMOR_RC_OVERFLOW;
            return true;
          }
          n = next < 0 ? -1 : 0;
        } else {
          n = drv::readRun(text + x.textPos, room, endByte);
        }
        if (n > 0) {
          x.textPos += static_cast<size_t>(n);
        } else if (n == 0) {
          x.go(State::ETX);
          x.skipRead = false;
        } else if (x.since(x.t0) > kAnswerGapMs) {
          ++stats.res;
          printStats("RES");
          x.go(State::LR);
          x.skipRead = false;
        }
        break;
      }

      case State::ETX:
        if (b >= 0) {
          if (x.textPos >= VAMOR_ANSWER_LEN) {
            statusAnswer(text, VAMOR_RC_OVERFLOW);
            *code = VAMOR_RC_OVERFLOW;
            return true;
          }
          text[x.textPos++] = static_cast<char>(b);
          text[x.textPos] = '\0';
          if (b == endByte) {
            x.crcPos = 0;
            x.go(params.checksum ? State::CRC : State::END);
            break;
          }
        }
        if (b >= 0 || x.since(x.t0) > kAnswerGapMs) {
          ++stats.etx;
          printStats("ETX");
          x.go(State::LR);
        }
        break;

      case State::CRC:
        if (b >= 0) {
          record->checksum[x.crcPos++] = static_cast<char>(b);
          record->checksum[x.crcPos] = '\0';
          if (x.crcPos < 2) break;
          const unsigned char* p = reinterpret_cast<const unsigned char*>(text);
          int mine = crc8(p, strnlen(text, x.textPos));
          if (hexValue(record->checksum) == mine) {
            x.go(State::END);
          } else if (x.lastReplyAsked) {
            *code = VAMOR_RC_BAD_CHECKSUM;
            return true;
          } else {
            x.go(State::LR);
          }
        } else if (x.since(x.t0) > kAnswerGapMs) {
          ++stats.crc;
          printStats("CRC");
          x.go(State::LR);
        }
        break;

      case State::LR:
        if (strncmp(command, "@@@", 3) == 0) {
          // These commands may lose their answer without failing.
          statusAnswer(text, VAMOR_RC_OK);
          *code = VAMOR_RC_OK;
          return true;
        }
        if (x.lastReplyAsked) {
          x.go(State::TMO);
          break;
        }
        fputs("lr\n", stderr);
        x.lastReplyAsked = true;
        buildFrame(&x.frame, "?LR");
        x.attempts = 0;
        x.busy = 0;
        x.go(State::DLE);
        x.skipRead = true;
        break;

      case State::END:
        text[x.textPos] = '\0';
        return false;

      case State::TMO:
        if (drv::takeSpeedSearchPermission() && drv::speedSearch() != 0) {
          x.attempts = 0;
          x.go(State::DLE);
          break;
        }
        statusAnswer(text, VAMOR_RC_TIMEOUT);
        *code = VAMOR_RC_TIMEOUT;
        return true;

      case State::ERR:
        statusAnswer(text, VAMOR_RC_PROTOCOL);
        *code = VAMOR_RC_PROTOCOL;
        return true;
    }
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
