// What the modules of libvamorctl share among themselves; not exported.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "vamorctl/vamorctl.h"

namespace vamorctl {

// Frame characters as the escaping and splitting see them: sign-extended bytes.
int frameStart();
int frameEnd();

// vamorerr
std::span<const ErrorEntry> errorTable();
const ErrorEntry& lookupError(int code);

// vamorlog
enum class Direction { Unset, Out, In };
void logRaw(Direction dir, const void* bytes, size_t count);
void logSetState(const char* name);  // the state column of data lines
const char* logState();
void logCommandStart();

// How an exchange ended: with an answer whose status the split reads, or with a result the
// link decided itself (time-out, refusal, link lost ...), the answer text set to match.
enum class ResultFrom { Answer, Link };
struct ExchangeResult {
  ResultFrom from = ResultFrom::Answer;
  int code = VAMOR_RC_OK;  // the link's own result; unused when the answer decides
};
inline ExchangeResult answered() {
  return {};
}
inline ExchangeResult linkResult(int code) {
  return {ResultFrom::Link, code};
}

// One link kind behind one table of operations; the command layer calls only these.
struct Link {
  // Opens the link from the port name (for the serial line the whole name, for the others
  // the text after the prefix); nonzero when open.
  int (*open)(std::string_view name, int speed);
  int (*isOpen)();
  int (*speed)();
  int (*modemStatus)();
  // One command out, one answer into record->text.
  ExchangeResult (*exchange)(AnswerRecord* record, const char* command);
  void (*close)();
};

extern const Link serialLink;
extern const Link pipeLink;
extern const Link tcpLink;

void setLink(const Link* link);

// The answer text of a result the link decided itself: "RC=<code>;NOP".
void statusAnswer(char* text, int code);

// Tests shorten the pipe and TCP answer time limit with this; 0 restores the default.
void setAnswerLimitMs(int ms);

// The serial driver (serialdriver.cpp): one process-wide port and its receive buffer; the
// frame exchange over it is serialframe.cpp.
namespace drv {
int open(std::string_view name, int speed);
void close();
bool isOpen();
int speed();
int modemStatus();
void sendByte(uint8_t b);
void sendText(const char* text);  // up to its terminator, in one write
int readByte();                   // 0..255, or -1 after a 2 ms sleep
int peekByte();                   // as readByte, but the byte stays unread
// Copies up to max buffered bytes before the stop byte; the stop byte stays unread.
// -1 after a 2 ms sleep when nothing is buffered.
int readRun(char* dest, size_t max, uint8_t stop);
void resetInput();
bool probe();
int speedSearch();
// Consumes the permission that a speed-0 open grants for one search after a time-out.
bool takeSpeedSearchPermission();
}  // namespace drv

}  // namespace vamorctl
