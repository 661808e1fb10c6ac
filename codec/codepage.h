// The printer's code pages, once for every tool: 852 (DOS Latin-2) in the journal and the
// fiscal memory, Windows-1250 where the printer was told so and in the window; and UTF-8,
// in which the sources are written and other programs read reports.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// --- The Czech and Slovak letters in both code pages ---------------------------------------

struct SlovakLetter {
  uint16_t unicode;
  unsigned char cp852, cp1250;
};

// The 44 letters, in the order of the Kamenický code page.
inline constexpr SlovakLetter kSlovakLetters[44] = {
    {0x010C, 0xAC, 0xC8}, {0x00FC, 0x81, 0xFC}, {0x00E9, 0x82, 0xE9}, {0x010F, 0xD4, 0xEF},
    {0x00E4, 0x84, 0xE4}, {0x010E, 0xD2, 0xCF}, {0x0164, 0x9B, 0x8D}, {0x010D, 0x9F, 0xE8},
    {0x011B, 0xD8, 0xEC}, {0x011A, 0xB7, 0xCC}, {0x0139, 0x91, 0xC5}, {0x00CD, 0xD6, 0xCD},
    {0x013E, 0x96, 0xBE}, {0x013A, 0x92, 0xE5}, {0x00C4, 0x8E, 0xC4}, {0x00C1, 0xB5, 0xC1},
    {0x00C9, 0x90, 0xC9}, {0x017E, 0xA7, 0x9E}, {0x017D, 0xA6, 0x8E}, {0x00F4, 0x93, 0xF4},
    {0x00F6, 0x94, 0xF6}, {0x00D3, 0xE0, 0xD3}, {0x016F, 0x85, 0xF9}, {0x00DA, 0xE9, 0xDA},
    {0x00FD, 0xEC, 0xFD}, {0x00D6, 0x99, 0xD6}, {0x00DC, 0x9A, 0xDC}, {0x0160, 0xE6, 0x8A},
    {0x013D, 0x95, 0xBC}, {0x00DD, 0xED, 0xDD}, {0x0158, 0xFC, 0xD8}, {0x0165, 0x9C, 0x9D},
    {0x00E1, 0xA0, 0xE1}, {0x00ED, 0xA1, 0xED}, {0x00F3, 0xA2, 0xF3}, {0x00FA, 0xA3, 0xFA},
    {0x0148, 0xE5, 0xF2}, {0x0147, 0xD5, 0xD2}, {0x016E, 0xDE, 0xD9}, {0x00D4, 0xE2, 0xD4},
    {0x0161, 0xE7, 0x9A}, {0x0159, 0xFD, 0xF8}, {0x0155, 0xEA, 0xE0}, {0x0154, 0xE8, 0xC0},
};

enum class CodePage { cp852, cp1250 };

// --- Code page 852 to Windows-1250, the letters only ----------------------------------------

using LetterRow = std::array<uint8_t, std::size(kSlovakLetters)>;

// One code page's bytes of the 44 letters, in the Kamenický order.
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

// --- Unicode --------------------------------------------------------------------------------

// Every byte through code page 852: ASCII stays, 0x80-0xFF become their letters and signs,
// in UTF-8.
std::string cp852ToUtf8(std::string_view text);

// The Unicode character of a Windows-1250 byte; U+FFFD for the five unassigned codes.
char16_t cp1250ToUnicode(uint8_t b);

// Length of the well-formed UTF-8 sequence at the start of `text` (1 for ASCII), with its
// character in *c; 0 when the text is empty or does not start with one: a stray or missing
// continuation byte, an overlong form, a surrogate, or a character above U+10FFFF.
size_t utf8Decode(std::string_view text, char32_t* c);

// Appends the UTF-8 form of `c` (at most U+10FFFF, no surrogate).
void utf8Append(std::string* out, char32_t c);

// UTF-8 text in one of the printer's code pages: ASCII stays, each Czech or Slovak letter
// becomes its byte, and every other character, or byte that is not UTF-8, one "?".
std::string utf8ToCodePage(std::string_view utf8, CodePage page);
