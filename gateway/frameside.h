// The printer's side of the serial frame protocol: it takes the bytes the host sends
// and gives back the bytes a printer would answer, with switches that make it
// misbehave the way real lines and printers do.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "gateway/simprinter.h"
#include "vamorctl/frame.h"

namespace kuv {

enum class Fault { never, once, always };

struct FramePlan {
  bool checksum = true;  // checksum characters after the end character
  unsigned char start = 0x02, end = 0x03;
  bool silent = false;           // answers nothing at all
  int nak = 0;                   // refuse this many frames with NAK
  int busy = 0;                  // answer this many frames or DLE polls with SYN
  Fault badCrc = Fault::never;   // corrupt the answer's checksum
  Fault loseEnd = Fault::never;  // drop the answer's end byte (and checksum)
};

// The printer's side of the same protocol bytes the link library speaks.
using vamorctl::frame::ACK;
using vamorctl::frame::DLE;
using vamorctl::frame::ENQ;
using vamorctl::frame::NAK;
using vamorctl::frame::SYN;

class FrameSide {
 public:
  // Commands go to answer(command) of the responder.
  template <class Responder>
  FrameSide(Responder* r, const FramePlan& plan)
      : plan_(plan), ctx_(r), call_([](void* c, std::string_view cmd) {
          return static_cast<Responder*>(c)->answer(cmd);
        }) {}

  // Bytes from the host in, bytes for the host out.
  std::string feed(std::string_view in);

  int framesSeen() const { return frames_; }
  // When set, one line per event: "frame CMD", "enq", "syn", "nak", "ack", "bad-checksum".
  void setTrace(std::vector<std::string>* trace) { trace_ = trace; }

 private:
  void onDle(std::string* out);
  void onFrame(std::string* out);
  std::string frame(const std::string& answer);

  enum class State { idle, body, crc } state_ = State::idle;
  FramePlan plan_;
  void* ctx_;
  std::string (*call_)(void*, std::string_view);
  std::string body_, crc_;
  int frames_ = 0, answers_ = 0;
  std::vector<std::string>* trace_ = nullptr;
  void note(const std::string& event) {
    if (trace_) trace_->push_back(event);
  }
};

}  // namespace kuv
