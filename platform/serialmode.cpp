/*
 * Parses serial line settings and port names without opening a device. parseSerialMode splits a
 * text such as "9600,N,8,1" into baud rate, parity, data bits and stop bits, and serialDevicePath
 * turns a COM name into a device path. Both accept upper and lower case letters.
 */
#include <array>
#include <cctype>
#include <charconv>
#include <cstdio>

#include "platform/serialport.h"

namespace platform {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

bool parseInt(std::string_view s, int* out) {
  s = trim(s);
  if (s.empty()) return false;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  // The number must use up the whole item, so "96x0" fails although from_chars reads 96 from it.
  return ec == std::errc() && p == s.data() + s.size();
}

}  // namespace

bool parseSerialMode(std::string_view text, SerialMode* out) {
  std::array<std::string_view, 4> part;
  size_t n = 0;
  while (n < part.size()) {
    size_t comma = text.find(',');
    // Without a comma, substr takes all that is left and the loop ends. A comma after the fourth
    // item means there are too many, and fewer than four fail after the loop.
    part[n++] = text.substr(0, comma);
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
    if (n == part.size()) return false;  // a fifth item
  }
  if (n != part.size()) return false;
  // Values collect in a local, so *out is untouched when any item is refused.
  SerialMode m{};
  if (!parseInt(part[0], &m.baud) || m.baud < 0) return false;
  std::string_view p = trim(part[1]);
  if (p.size() != 1) return false;
  m.parity = static_cast<char>(std::toupper(static_cast<unsigned char>(p[0])));
  if (std::string_view("NEOMS").find(m.parity) == std::string_view::npos) return false;
  if (!parseInt(part[2], &m.dataBits) || m.dataBits < 5 || m.dataBits > 8) return false;
  std::string_view s = trim(part[3]);
  // Stop bits are compared as text: "1.5" and "2" are both stored as 2, and "1.0" is refused.
  if (s == "1") {
    m.stopBits = 1;
  } else if (s == "1.5" || s == "2") {
    m.stopBits = 2;
  } else {
    return false;
  }
  *out = m;
  return true;
}

int serialDevicePath(std::string_view name, char* out, size_t outSize) {
  // Four characters guarantee that something follows "com", so rest[0] below exists.
  if (name.size() < 4) return -1;
  for (size_t i = 0; i < 3; ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != "com"[i]) return -1;
  }
  std::string_view rest = name.substr(3);
  // After "com:" the rest is taken as a path as it stands, so "com:/dev/ttyS0" gives "/dev/ttyS0".
  if (rest[0] == ':') {
    rest.remove_prefix(1);
    if (rest.empty() || rest.find('\0') != std::string_view::npos) return -1;
    int n = snprintf(out, outSize, "%.*s", static_cast<int>(rest.size()), rest.data());
    return (n < 0 || static_cast<size_t>(n) >= outSize) ? -1 : 0;
  }
  int number = 0;
  auto [p, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
  // The whole rest must be a number from 1 to 256, so "COM0", "COM257" and "COM3x" all fail.
  if (ec != std::errc() || p != rest.data() + rest.size() || number < 1 || number > 256) return -1;
  return serialPortDevice(number, out, outSize);
}

}  // namespace platform
