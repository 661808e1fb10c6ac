/*
 * Plays the printer's end of the serial line one byte at a time. feed() keeps its state between
 * calls, so a frame may arrive in pieces; a finished frame goes to onFrame(), a DLE outside the
 * checksum to onDle(), and the replies are gathered in the order of the input. The counters in
 * plan_ are used up as faults are played, so earlier traffic decides later answers.
 */
#include "gateway/frameside.h"

#include <cstdio>
#include <cstdlib>

#include "codec/crc.h"

namespace kuv {
namespace {

constexpr size_t kMaxCommand = 1024;  // longer than any host sends; more is line noise

bool applies(Fault f, int count) {
  // count starts at 1, so once hits the first answer and no later one.
  return f == Fault::always || (f == Fault::once && count == 1);
}

}  // namespace

std::string FrameSide::feed(std::string_view in) {
  std::string out;
  for (unsigned char b : in) {
    switch (state_) {
      case State::idle:
        if (b == plan_.start) {
          body_.clear();
          state_ = State::body;
        } else if (b == DLE) {
          onDle(&out);
        }
        break;
      case State::body:
        if (b == plan_.end) {
          crc_.clear();
          state_ = plan_.checksum ? State::crc : State::idle;
          if (!plan_.checksum) onFrame(&out);
        } else if (b == plan_.start) {
          // A new start byte drops the partial command, so a host can resend without ending the
          // old frame.
          body_.clear();
        } else if (b == DLE) {
          state_ = State::idle;  // the host gave up on this frame
          onDle(&out);
        } else if (body_.size() < kMaxCommand) {
          body_.push_back(static_cast<char>(b));
        } else {
          // An overlong command gets no answer; what is left of it is skipped in idle.
          state_ = State::idle;
        }
        break;
      case State::crc:
        crc_.push_back(static_cast<char>(b));
        if (crc_.size() == 2) {
          state_ = State::idle;
          onFrame(&out);
        }
        break;
    }
  }
  return out;
}

void FrameSide::onDle(std::string* out) {
  if (plan_.silent) return;
  if (plan_.busy > 0) {
    --plan_.busy;
    note("syn");
    out->push_back(static_cast<char>(SYN));
  } else {
    note("enq");
    out->push_back(static_cast<char>(ENQ));
  }
}

void FrameSide::onFrame(std::string* out) {
  ++frames_;
  note("frame " + body_);
  if (plan_.silent) return;
  if (plan_.checksum) {
    std::string whole = static_cast<char>(plan_.start) + body_ + static_cast<char>(plan_.end);
    char* endp = nullptr;
    unsigned long got = strtoul(crc_.c_str(), &endp, 16);
    unsigned char want = crc8(reinterpret_cast<const unsigned char*>(whole.data()), whole.size());
    if (*endp || got != want) {
      note("bad-checksum");
      out->push_back(static_cast<char>(NAK));
      return;
    }
  }
  // A bad checksum returns above without using up a fault, and nak goes before busy: with both at
  // 1, three good frames get NAK, SYN and ACK.
  if (plan_.nak > 0) {
    --plan_.nak;
    note("nak");
    out->push_back(static_cast<char>(NAK));
    return;
  }
  if (plan_.busy > 0) {
    --plan_.busy;
    note("syn");
    out->push_back(static_cast<char>(SYN));
    return;
  }
  note("ack");
  out->push_back(static_cast<char>(ACK));
  *out += frame(call_(ctx_, body_));
}

std::string FrameSide::frame(const std::string& answer) {
  ++answers_;
  std::string f = static_cast<char>(plan_.start) + answer;
  if (applies(plan_.loseEnd, answers_)) return f;
  f.push_back(static_cast<char>(plan_.end));
  if (!plan_.checksum) return f;
  unsigned char sum = crc8(reinterpret_cast<const unsigned char*>(f.data()), f.size());
  // XOR with a nonzero mask always changes the sum.
  if (applies(plan_.badCrc, answers_)) sum ^= 0x5A;
  char hex[4];
  snprintf(hex, sizeof hex, "%02x", sum);
  return f + hex;
}

}  // namespace kuv
