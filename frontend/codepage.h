// Journal text conversion: the printer writes code page 852, the window shows Windows-1250.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "codec/slovak.h"

namespace kestrin {

using LetterRow = std::array<uint8_t, std::size(kSlovakLetters)>;

// One code page's bytes of the 44 Czech and Slovak letters, in the Kamenický order.
constexpr LetterRow letterRow(unsigned char SlovakLetter::*codePage) {
  LetterRow row{};
  for (size_t i = 0; i < row.size(); ++i) row[i] = kSlovakLetters[i].*codePage;
  return row;
}
inline constexpr LetterRow kCp852Row = letterRow(&SlovakLetter::cp852);
inline constexpr LetterRow kCp1250Row = letterRow(&SlovakLetter::cp1250);

// `b` taken from the target row at its first position in the source row; unchanged when
// both rows are the same or `b` is no letter of the source row.
uint8_t TranslateByte(const LetterRow& fromRow, const LetterRow& toRow, uint8_t b);

// Every byte of `data` through TranslateByte from the 852 row to the 1250 row.
std::string convertCp852To1250(std::string_view data);

enum ConvertResult { CONVERT_OK = 0, CONVERT_NO_SOURCE = 1, CONVERT_CANNOT_WRITE = 2 };

// Writes the Windows-1250 copy `name` + ".x" of the journal file `name` in `dir`,
// replacing an older copy. `name` must be a plain file name (checked by the caller).
int ConvertCodePage(const std::string& dir, const std::string& name);

// The Unicode character of a Windows-1250 byte; U+FFFD for the five unassigned codes.
char16_t cp1250ToUnicode(uint8_t b);

}  // namespace kestrin
