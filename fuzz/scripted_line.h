// A printer behind a scripted line. The fuzz input is everything the far side sends, one
// line of it in answer to each transmission of the host; the platform's serial port,
// sockets and console are replaced by the script (this object defines them, so the linker
// takes them from here and not from vamor_platform), and time is virtual, so every
// time-out of the link passes at once.
#pragma once

#include <cstddef>
#include <cstdint>

namespace scripted {

enum class Delivery {
  Stream,    // serial line and TCP: each read takes up to `chunk` bytes of the answer
  Messages,  // the gateway's pipe: each receive takes the whole answer as one message
};

// Loads the script for one run and installs the virtual clock.
void load(const uint8_t* data, size_t size, Delivery delivery, size_t chunk);

// True when the far side has sent its whole script; it then hangs up.
bool exhausted();

}  // namespace scripted
