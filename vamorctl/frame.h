// The bytes of the printer's serial frame protocol, and the frame characters in use.
#pragma once

#include <cstdint>

namespace vamorctl {

namespace frame {
constexpr uint8_t STX = 0x02;  // the printer's start byte, whatever start character is set
constexpr uint8_t ETX = 0x03;  // the end character until vamorSetCommParam sets another
constexpr uint8_t ENQ = 0x05;  // the printer is ready for a command
constexpr uint8_t ACK = 0x06;
constexpr uint8_t DLE = 0x10;  // asks whether the printer is ready
constexpr uint8_t NAK = 0x15;
constexpr uint8_t SYN = 0x16;  // the printer is busy
constexpr uint8_t CAN = 0x18;  // the printer refuses the command
}  // namespace frame

// The start and end characters a command is framed with, and whether a CRC-8 follows.
struct FrameParams {
  signed char start = frame::STX;
  signed char end = frame::ETX;
  int checksum = 1;
};
extern FrameParams params;

}  // namespace vamorctl
