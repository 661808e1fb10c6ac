// File names that came from outside (a printer's answer): one plain file in the working
// directory on Linux and on Windows alike, whichever of the two the program runs on.
#pragma once

#include <string_view>

namespace platform {

// True for a name that is exactly one regular file name here and on Windows: not empty,
// not "." or "..", no path separator or drive (":" also opens an alternate data stream),
// no control character nor any of <>"|?*, not ending in a dot or blank (Windows drops
// those, so "tool.exe." would be "tool.exe"), no device name (CON, PRN, AUX, NUL, COM0-9,
// LPT0-9, CONIN$, CONOUT$, with or without an extension, in any case), and no "~" and
// digit (a short name may stand for another file's long one).
bool isPlainFileName(std::string_view name);

// Whether two names are the same file: ASCII case ignored, as Windows does.
bool sameFileName(std::string_view a, std::string_view b);

}  // namespace platform
