/*
 * Converts journal text between code pages, byte for byte, so the output is as long as the input.
 * The file function reads the whole source, passes it through the string conversion and writes the
 * result beside it under a longer name, leaving the source unchanged. Turning single Windows-1250
 * bytes into Unicode is a separate step that works from its own table.
 */
#include "frontend/codepage.h"

#include <fstream>
#include <iterator>

namespace kestrin {
namespace {

// Indexed by the byte minus 0x80; lower bytes are ASCII and need no entry.
constexpr std::array<char16_t, 128> kCp1250High = {
    0x20AC, 0xFFFD, 0x201A, 0xFFFD, 0x201E, 0x2026, 0x2020, 0x2021, 0xFFFD, 0x2030, 0x0160, 0x2039,
    0x015A, 0x0164, 0x017D, 0x0179, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0xFFFD, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, 0x00A0, 0x02C7, 0x02D8, 0x0141,
    0x00A4, 0x0104, 0x00A6, 0x00A7, 0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B,
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, 0x00B8, 0x0105, 0x015F, 0x00BB,
    0x013D, 0x02DD, 0x013E, 0x017C, 0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7,
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, 0x0110, 0x0143, 0x0147, 0x00D3,
    0x00D4, 0x0150, 0x00D6, 0x00D7, 0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF,
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, 0x010D, 0x00E9, 0x0119, 0x00EB,
    0x011B, 0x00ED, 0x00EE, 0x010F, 0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7,
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9,
};

}  // namespace

uint8_t TranslateByte(const LetterRow& fromRow, const LetterRow& toRow, uint8_t b) {
  // The rows are compared by address, not by content.
  if (&fromRow == &toRow) return b;
  for (size_t i = 0; i < fromRow.size(); ++i)
    if (fromRow[i] == b) return toRow[i];
  return b;
}

std::string convertCp852To1250(std::string_view data) {
  // One table lookup per byte instead of a row search per byte.
  std::array<uint8_t, 256> map{};
  for (int b = 0; b < 256; ++b)
    map[b] = TranslateByte(kCp852Row, kCp1250Row, static_cast<uint8_t>(b));
  std::string out(data.size(), '\0');
  // The cast to uint8_t matters where char is signed: a byte from 0x80 up would otherwise become a
  // negative index.
  for (size_t i = 0; i < data.size(); ++i)
    out[i] = static_cast<char>(map[static_cast<uint8_t>(data[i])]);
  return out;
}

int ConvertCodePage(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) return CONVERT_NO_SOURCE;
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Reaching the end of the file does not set bad(), so an empty file is converted to an empty
  // copy; only a real read error stops here.
  if (in.bad()) return CONVERT_NO_SOURCE;
  std::ofstream out(dir + "/" + name + ".x", std::ios::binary | std::ios::trunc);
  if (!out) return CONVERT_CANNOT_WRITE;
  std::string converted = convertCp852To1250(data);
  out.write(converted.data(), static_cast<std::streamsize>(converted.size()));
  // Buffered bytes may reach the disk only now, so the stream is tested after closing; a full disk
  // would go unnoticed before it.
  out.close();
  return out ? CONVERT_OK : CONVERT_CANNOT_WRITE;
}

char16_t cp1250ToUnicode(uint8_t b) {
  // For example, 0x8A is entry 10 of the table, 0x0160.
  return b < 0x80 ? b : kCp1250High[b - 0x80];
}

}  // namespace kestrin
