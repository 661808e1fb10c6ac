// Inside the downloader: the name and decoding rules that its transfers share. Users of
// the library include download/session.h.
#pragma once

#include <cstddef>
#include <string_view>

const char* memoryName(int memType);  // "sram", "flash", "eprom", "eeprom"

// Longest local file name, terminator excluded.
inline constexpr size_t MAX_LOCAL_NAME = 79;

enum { NAME_OK = 0, NAME_ILLEGAL = 1, NAME_TOO_LONG = 2 };

// True when text holds a byte below 0x20 or 0x7F: such a name is never printed nor used.
bool hasControl(std::string_view text);

// True for the name of a journal file, NUMBER-NNNN.ej, or of the public key entry,
// NUMBER-0000.asc: the only names a journal download may write for entries above 0.
bool isJournalName(std::string_view name);

// True for a name the program directory uses for itself, which a printer file must not take.
bool isReservedName(std::string_view name);

// Longest name of the public key entry.
inline constexpr size_t MAX_KEY_NAME = 64;

// True for a name entry 0, the printer's public key, may take: the printer chooses it, so
// any plain name (letters, digits, ".", "-", "_", not hidden, at most MAX_KEY_NAME) that
// is neither a journal's nor one the program directory uses for itself.
bool isKeyName(std::string_view name);

// Builds the local file name from a name sent by the printer plus suffix into out
// (MAX_LOCAL_NAME + 1 bytes). Only a plain name in the working directory, on Linux and on
// Windows alike (platform::isPlainFileName), is accepted.
int makeLocalName(const char* name, const char* suffix, char* out);

// Decodes pairs of hexadecimal digits into out, at most outSize bytes (the rest is cut);
// a character that is no digit counts as 0 and an unpaired last digit gives its own value.
size_t hexDecode(const char* text, unsigned char* out, size_t outSize);
