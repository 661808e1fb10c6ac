/*
 * Decides whether a name can serve as one ordinary file on both systems by rejecting forbidden
 * forms, then bytes, then endings, and last the Windows device names. The device check reduces the
 * name to its stem and compares it through sameFileName, so both exported functions share one
 * ASCII-only case rule.
 */
#include "platform/filename.h"

#include <array>

namespace platform {
namespace {

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The stem Windows compares with its device names: up to the first dot, trailing blanks
// dropped ("con .txt" is the console too).
std::string_view deviceStem(std::string_view name) {
  // Without a dot, find returns npos and substr keeps the whole name.
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  return stem;
}

bool isDeviceName(std::string_view name) {
  std::string_view stem = deviceStem(name);
  static constexpr std::array<std::string_view, 6> kDevices = {"con", "prn",    "aux",
                                                               "nul", "conin$", "conout$"};
  for (std::string_view d : kDevices)
    if (sameFileName(stem, d)) return true;
  if (stem.size() < 4) return false;
  std::string_view kind = stem.substr(0, 3);
  if (!sameFileName(kind, "com") && !sameFileName(kind, "lpt")) return false;
  // For com10 this leaves 10, two bytes that match neither form below, so the name is no device.
  std::string_view number = stem.substr(3);
  // COM1 ... COM9, and the superscript digits in Windows-1252 and in UTF-8.
  if (number.size() == 1) {
    char d = number[0];
    return (d >= '0' && d <= '9') || d == '\xB9' || d == '\xB2' || d == '\xB3';
  }
  return number == "\xC2\xB9" || number == "\xC2\xB2" || number == "\xC2\xB3";
}

}  // namespace

bool sameFileName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool isPlainFileName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (size_t i = 0; i < name.size(); ++i) {
    // Where char is signed, a byte such as 0xE1 would be negative and fall under the 0x20 test.
    unsigned char c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return false;
    if (std::string_view("/\\:<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return false;
    if (c == '~' && i + 1 < name.size() && name[i + 1] >= '0' && name[i + 1] <= '9') return false;
  }
  if (name.back() == '.' || name.back() == ' ') return false;
  return !isDeviceName(name);
}

}  // namespace platform
