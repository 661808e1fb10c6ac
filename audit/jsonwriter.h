// A small JSON writer for the report: objects, arrays, strings, numbers, true, false and
// null, two blanks of indentation. Strings go out as valid UTF-8 whatever they hold.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace audit {

class JsonWriter {
 public:
  JsonWriter& beginObject() { return open('{'); }
  JsonWriter& endObject() { return close('}'); }
  JsonWriter& beginArray() { return open('['); }
  JsonWriter& endArray() { return close(']'); }
  JsonWriter& key(std::string_view name);
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(long long number);
  JsonWriter& value(long number) { return value(static_cast<long long>(number)); }
  JsonWriter& value(int number) { return value(static_cast<long long>(number)); }
  JsonWriter& value(unsigned number) { return value(static_cast<long long>(number)); }
  JsonWriter& value(bool flag);
  JsonWriter& null();
  // "name": [ each of items as a value ].
  template <typename Items>
  JsonWriter& array(std::string_view name, const Items& items) {
    key(name).beginArray();
    for (const auto& item : items) value(item);
    return endArray();
  }
  // The document, with a final line end.
  std::string text() const { return out_ + "\n"; }

 private:
  JsonWriter& open(char c);
  JsonWriter& close(char c);
  void item();  // separator and indentation before an array item or a key
  void newline();

  std::string out_;
  std::vector<bool> empty_;  // per open container: nothing in it yet
  bool afterKey_ = false;
};

// Length of the well-formed UTF-8 sequence at text[i], or 0 (also for plain ASCII).
size_t utf8Length(std::string_view text, size_t i);

// Walks `text` a character at a time: each well-formed UTF-8 sequence of two or more bytes
// goes to sequence(bytes), every other byte to single(byte) (ASCII, or a byte that is not
// UTF-8 and stands for the Latin-1 character of its value).
template <typename Single, typename Sequence>
void forEachCharacter(std::string_view text, Single single, Sequence sequence) {
  for (size_t i = 0; i < text.size();) {
    size_t n = static_cast<unsigned char>(text[i]) >= 0x80 ? utf8Length(text, i) : 0;
    if (n == 0) {
      single(static_cast<unsigned char>(text[i]));
      ++i;
    } else {
      sequence(text.substr(i, n));
      i += n;
    }
  }
}

// text as a JSON string literal, quotes included. Bytes that are not UTF-8 are taken as
// Latin-1 characters, so that no byte is lost or hides the next one.
std::string jsonString(std::string_view text);

}  // namespace audit
