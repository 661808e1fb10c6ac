// Field escaping of command values and answer fields, as the library exports it; the
// escaping itself is fieldescape.cpp, which the simulated printer shares.
#include <cstring>

#include "vamorctl/fieldescape.h"
#include "vamorctl/internal.h"
#include "vamorctl/vamorctl.h"

extern "C" int vamorEncodeString(char* out, int maxIn, const char* in) {
  if (!out) return 0;
  size_t n = in && maxIn > 0 ? strnlen(in, static_cast<size_t>(maxIn)) : 0;
  vamorctl::FrameChars framing{vamorctl::frameStart(), vamorctl::frameEnd()};
  size_t written = vamorctl::escapeFieldTo(std::string_view(in ? in : "", n), out, framing);
  out[written] = '\0';
  return static_cast<int>(written);
}

extern "C" int vamorDecodeString(char* text) {
  if (!text) return 0;
  size_t n = vamorctl::unescapeFieldInPlace(text, strlen(text));
  text[n] = '\0';
  return static_cast<int>(n);
}
