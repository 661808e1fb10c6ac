// Field escaping of the printer link: what a command's values and an answer's fields carry
// in place of control characters, ";", "=", "\" and the frame characters. The library's
// exports and the simulated printer both use these, so the two ends of the link read alike.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "vamorctl/frame.h"

namespace vamorctl {

// The frame characters as vamorSetCommParam keeps them, sign-extended: one of 0x80 or above
// (negative here) never needs escaping.
struct FrameChars {
  int start = frame::STX;
  int end = frame::ETX;
};

// Writes value escaped to out, which has room for 4 * value.size() characters, and returns
// the count written; out is not terminated.
size_t escapeFieldTo(std::string_view value, char* out, FrameChars framing = {});

// Decodes the first length characters of text in place (never longer than they were) and
// returns the decoded length, zero bytes counted. A "\" with nothing after it stays a "\".
size_t unescapeFieldInPlace(char* text, size_t length);

// The same for callers that hold strings.
std::string escapeField(std::string_view value, FrameChars framing = {});
std::string unescapeField(std::string_view text);

}  // namespace vamorctl
