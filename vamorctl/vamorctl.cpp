// The command API and the printer's serial frame protocol.
#include "vamorctl.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "clock.h"
#include "crc.h"
#include "hex.h"
#include "internal.h"

namespace vamorctl {
namespace {

constexpr uint8_t ACK = 0x06;
constexpr uint8_t NAK = 0x15;
constexpr uint8_t CAN = 0x18;
constexpr uint8_t STX = 0x02;  // the printer's start byte, whatever start character is set

constexpr uint32_t kReplyWaitMs = 1500;  // ACK, ENQ and the answer's start byte
constexpr uint32_t kAnswerGapMs = 500;   // from the start byte to the rest of the answer
constexpr unsigned kBusyRetryMs = 100;   // between DLEs while the printer is busy
constexpr int kMaxAttempts = 4;          // transmissions and handshake rounds, shared
constexpr int kMaxBusy = 100;            // SYN answers to DLE

struct FrameParams {
  signed char start = 0x02;
  signed char end = 0x03;
  int checksum = 1;
};
FrameParams params;

struct Stats {
  int commands, ack, res, etx, crc, sts;
};
Stats stats;

const Link* currentLink = nullptr;

void printStats(const char* name) {
  fprintf(stderr,
          "\n%s\n  Commands: %8d\nACK errors: %8d\nRES errors: %8d\nETX errors: %8d\n"
          "CRC errors: %8d\nSTS errors: %8d\n",
          name, stats.commands, stats.ack, stats.res, stats.etx, stats.crc, stats.sts);
}

// ---- serial frame protocol ------------------------------------------------------------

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

void statusAnswer(char* text, int code) {
  snprintf(text, VAMOR_ANSWER_LEN + 1, "RC=%d;NOP", code);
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
        if (b == ACK) {
          x.pollWait = kReplyWaitMs;
          x.t0 = platform::tickMs();
          x.go(State::STX);
        } else if (b == NAK) {
          if (x.attempts++ >= kMaxAttempts) {
            x.go(State::ERR);
          } else {
            platform::sleepMs(kBusyRetryMs);
            x.go(State::DLE);
          }
        } else if (b == drv::SYN) {
          platform::sleepMs(kBusyRetryMs);
          x.go(State::DLE);
        } else if (b == CAN) {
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
        drv::sendByte(drv::DLE);
        x.go(State::ENQ);
        break;

      case State::ENQ:
        if (b == drv::ENQ) {
          x.busy = 0;
          x.go(State::SND);
          x.skipRead = true;
        } else if (b == drv::SYN) {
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
        if (b == STX) {
          text[x.textPos++] = static_cast<char>(b);
          x.t0 = platform::tickMs();
          x.go(State::RES);
          x.skipRead = true;
        } else if (b == drv::ENQ) {
          // the printer's answer to our poll; keep waiting
        } else if (b == drv::SYN) {
          x.t0 = platform::tickMs();
          x.pollWait = kReplyWaitMs;
        } else if (b < 0) {
          if (x.pollWait != 0 && x.since(x.t0) > x.pollWait) {
            drv::sendByte(drv::DLE);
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

// ---- answers --------------------------------------------------------------------------

// The integer at the start of a status field: optional sign and digits, 0 without digits.
// Values beyond int are not a status the table knows.
int statusCode(const char* s) {
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    if (v > INT_MAX) return VAMOR_RC_UNKNOWN;
  }
  return static_cast<int>(negative ? -v : v);
}

void splitAnswer(AnswerRecord* r, bool decided, int code) {
  r->text[VAMOR_ANSWER_LEN] = '\0';
  char* begin = r->text;
  if (params.start != 0 && *begin == params.start) ++begin;
  size_t len = strlen(begin);
  if (params.end != 0) {
    if (const char* e = static_cast<const char*>(memchr(begin, params.end, len))) {
      len = static_cast<size_t>(e - begin);
    }
  }
  memmove(r->text, begin, len);
  r->text[len] = '\0';
  memcpy(r->split, r->text, len + 1);

  r->fieldCount = 0;
  memset(r->fields, 0, sizeof r->fields);
  char* p = r->split;
  char* const end = r->split + len;
  // The last table entry always ends the table, so at most 63 fields; the rest is dropped.
  while (p < end && r->fieldCount < VAMOR_FIELD_SLOTS - 1) {
    char* stop = r->fieldCount == 0 ? strpbrk(p, "=;") : strchr(p, ';');
    char* next = end;
    if (stop) {
      *stop = '\0';
      next = stop + 1;
    }
    AnswerField& f = r->fields[r->fieldCount++];
    f.length = vamorDecodeString(p);
    f.value = p;
    p = next;
  }

  if (!decided) {
    if (r->fieldCount == 0) {
      // Nothing came back at all: the link is gone, not a printer status.
      code = VAMOR_RC_NOT_OPEN;
    } else if (r->fields[0].length == 2 && memcmp(r->fields[0].value, "RC", 2) == 0) {
      code = r->fieldCount > 1 ? statusCode(r->fields[1].value) : VAMOR_RC_UNKNOWN;
    } else {
      code = VAMOR_RC_OK;
    }
  }
  r->result = lookupError(code);
}

}  // namespace

const Link serialLink = {serialIsOpen, drv::speed, drv::modemStatus, serialExchange, serialClose};

void setLink(const Link* link) {
  currentLink = link;
}

int frameStart() {
  return params.start;
}
int frameEnd() {
  return params.end;
}

int serialOpen(std::string_view name, int speed) {
  int result = drv::open(name, speed);
  setLink(&serialLink);
  return result;
}

}  // namespace vamorctl

namespace {

bool hasPrefix(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int vamorOpen(const char* name, int speed) {
  if (!name) return 0;
  std::string_view n(name);
  if (hasPrefix(n, "com")) return vamorctl::serialOpen(n, speed);
  if (hasPrefix(n, "pipe:")) return vamorctl::pipeOpen(n.substr(5));
  if (hasPrefix(n, "kuv:")) return vamorctl::pipeOpen(n.substr(4));
  if (hasPrefix(n, "tcp:")) return vamorctl::tcpOpen(n.substr(4));
  return 0;
}

extern "C" void vamorClose(void) {
  vamorStopLogging();
  if (vamorctl::currentLink) vamorctl::currentLink->close();
}

extern "C" int vamorIsOpen(void) {
  return vamorctl::currentLink ? vamorctl::currentLink->isOpen() : 0;
}

extern "C" int vamorGetSpeed(void) {
  return vamorctl::currentLink ? vamorctl::currentLink->speed() : -1;
}

extern "C" int vamorGetMSR(void) {
  return vamorctl::currentLink ? vamorctl::currentLink->modemStatus() : 255;
}

extern "C" int vamorCommand(AnswerRecord* record, const char* format, ...) {
  char command[VAMOR_COMMAND_LEN + 1] = "";
  if (!format) return vamorCommand2(record, command);
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(command, sizeof command, format, ap);
  va_end(ap);
  if (n < 0) command[0] = '\0';
  return vamorCommand2(record, command);
}

extern "C" int vamorCommand2(AnswerRecord* record, const char* command) {
  if (!record) return SEVERITY_ERROR;
  memset(record, 0, sizeof *record);
  vamorctl::logCommandStart();
  int code = VAMOR_RC_OK;
  bool decided = false;
  if (vamorctl::currentLink) {
    decided = vamorctl::currentLink->exchange(record, command ? command : "", &code);
  }
  vamorctl::splitAnswer(record, decided, code);
  vamorLogResult(&record->result);
  return record->result.severity;
}

extern "C" int vamorAnswer(AnswerRecord* record) {
  if (record) vamorctl::splitAnswer(record, false, VAMOR_RC_OK);
  return 0;
}

extern "C" int vamorGetStates2(AnswerRecord* record, int* states) {
  if (!states) return vamorCommand2(record, "?ST");
  for (int i = 0; i < VAMOR_STATES; ++i) states[i] = 0;
  int severity = vamorCommand2(record, "?ST");
  if (severity == SEVERITY_ERROR) return severity;
  const char* p = record->text;
  if (strncmp(p, "?ST=", 4) != 0) return severity;
  p += 4;
  // Read like "%d;%d;...": stop at the first value that is missing.
  for (int i = 0; i < VAMOR_STATES; ++i) {
    char* after;
    long v = strtol(p, &after, 10);
    if (after == p) break;
    states[i] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    if (*after != ';') break;
    p = after + 1;
  }
  return severity;
}

extern "C" int vamorGetStates(int* states) {
  static AnswerRecord record;
  return vamorGetStates2(&record, states);
}

extern "C" void vamorSetCommParam(int start, int end, int checksum) {
  vamorctl::params.start = static_cast<signed char>(start);
  vamorctl::params.end = static_cast<signed char>(end);
  vamorctl::params.checksum = checksum;
}

extern "C" void vamorGetCommParam(int* start, int* end, int* checksum) {
  if (start) *start = vamorctl::params.start;
  if (end) *end = vamorctl::params.end;
  if (checksum) *checksum = vamorctl::params.checksum;
}

extern "C" const char* vamorCtlRevision(void) {
  return "$Revision: 1.44 $";
}
