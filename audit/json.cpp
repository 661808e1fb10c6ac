/*
 * Builds indented JSON text in one growing string, with no tree in between. Each key, value and
 * opening bracket passes through item(), which decides on the comma and line break from two pieces
 * of state: the stack of open containers and the flag left by key(). Calls must nest properly,
 * since close() pops what open() pushed.
 */
#include "audit/json.h"

#include <cstdio>

namespace audit {

size_t utf8Length(std::string_view s, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
  unsigned char c = byte(i);
  size_t n = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c <= 0xDF ? 2 : 0;
  // A sequence cut off by the end of the text counts as malformed, which also keeps the reads
  // below inside s.
  if (n == 0 || i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k)
    if ((byte(i + k) & 0xC0) != 0x80) return 0;
  unsigned char c1 = byte(i + 1);
  // No overlong forms, no surrogates, nothing above U+10FFFF.
  if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
      (c == 0xF4 && c1 >= 0x90))
    return 0;
  return n;
}

std::string jsonString(std::string_view s) {
  std::string out = "\"";
  char buf[8];
  forEachCharacter(
      s,
      [&](unsigned char c) {
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c == '\n') {
          out += "\\n";
        } else if (c == '\r') {
          out += "\\r";
        } else if (c == '\t') {
          out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
      },
      [&](std::string_view sequence) { out += sequence; });
  return out + "\"";
}

void JsonWriter::newline() {
  out_ += '\n';
  out_.append(2 * empty_.size(), ' ');
}

void JsonWriter::item() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (empty_.empty()) return;
  if (!empty_.back()) out_ += ',';
  empty_.back() = false;
  newline();
}

JsonWriter& JsonWriter::open(char c) {
  item();
  out_ += c;
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::close(char c) {
  // Read before the pop; the line break comes after it, so the bracket lines up with the line that
  // opened the container, and an empty one stays as [].
  bool wasEmpty = empty_.back();
  empty_.pop_back();
  if (!wasEmpty) newline();
  out_ += c;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  item();
  out_ += jsonString(name);
  out_ += ": ";
  afterKey_ = true;
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  item();
  out_ += jsonString(text);
  return *this;
}

JsonWriter& JsonWriter::value(long long number) {
  item();
  out_ += std::to_string(number);
  return *this;
}

JsonWriter& JsonWriter::value(bool flag) {
  item();
  out_ += flag ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::null() {
  item();
  out_ += "null";
  return *this;
}

}  // namespace audit
