// Journal text conversion: the printer writes code page 852, the window shows Windows-1250.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace kestrin {

using LetterRow = std::array<uint8_t, 44>;

// The same 44 Czech and Slovak letters, in the Kamenický order, in each code page.
inline constexpr LetterRow kCp852Row = {
    0xAC, 0x81, 0x82, 0xD4, 0x84, 0xD2, 0x9B, 0x9F, 0xD8, 0xB7, 0x91, 0xD6, 0x96, 0x92, 0x8E,
    0xB5, 0x90, 0xA7, 0xA6, 0x93, 0x94, 0xE0, 0x85, 0xE9, 0xEC, 0x99, 0x9A, 0xE6, 0x95, 0xED,
    0xFC, 0x9C, 0xA0, 0xA1, 0xA2, 0xA3, 0xE5, 0xD5, 0xDE, 0xE2, 0xE7, 0xFD, 0xEA, 0xE8};
inline constexpr LetterRow kCp1250Row = {
    0xC8, 0xFC, 0xE9, 0xEF, 0xE4, 0xCF, 0x8D, 0xE8, 0xEC, 0xCC, 0xC5, 0xCD, 0xBE, 0xE5, 0xC4,
    0xC1, 0xC9, 0x9E, 0x8E, 0xF4, 0xF6, 0xD3, 0xF9, 0xDA, 0xFD, 0xD6, 0xDC, 0x8A, 0xBC, 0xDD,
    0xD8, 0x9D, 0xE1, 0xED, 0xF3, 0xFA, 0xF2, 0xD2, 0xD9, 0xD4, 0x9A, 0xF8, 0xE0, 0xC0};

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
