/*
 * Appends JSON to a string as the calls come in, escaping text on the way. Object keys and string
 * values share jsonString(), which copies well-formed multi-byte UTF-8 unchanged and writes a
 * stray byte as an escape. Layout rests on empty_, whose depth gives the indentation and whose
 * last entry tells whether a comma is due.
 */
#include "audit/jsonwriter.h"

#include <cstdio>

#include "codec/codepage.h"

namespace audit {

size_t utf8Length(std::string_view s, size_t i) {
  char32_t c = 0;
  size_t n = utf8Decode(s.substr(i), &c);
  return n >= 2 ? n : 0;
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
  // A value right after its key stays on the key's line; the comma and line break were already
  // settled when key() called item().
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
  // Pushed after item(), so that the separator is decided by the enclosing container, not the new
  // one.
  empty_.push_back(true);
  return *this;
}

JsonWriter& JsonWriter::close(char c) {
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
