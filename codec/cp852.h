// Code page 852, the printer's text in journals and the fiscal memory, as UTF-8 for
// reports that other programs read.
#pragma once

#include <string>
#include <string_view>

// Every byte through the code page: ASCII stays, 0x80-0xFF become their letters and signs.
std::string cp852ToUtf8(std::string_view text);
