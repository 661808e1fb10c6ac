// The downloader: one printer link, one action, one answer record for the whole run.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "vamorctl/vamorctl.h"

enum action_t { ACT_DUMP, ACT_EJLIST, ACT_EJGET, ACT_FSLIST, ACT_FSGET };

struct settings_t {
  const char* port = nullptr;
  const char* output = nullptr;
  int memType = 1;
  unsigned base = 0;
  unsigned end = 0;
  bool base64 = false;
  int first = 0;
  int last = 0;
  bool gzip = false;
  const char* logName = nullptr;
  const char* path = nullptr;  // shared by -d and -D
  action_t action = ACT_DUMP;
};

const char* memoryName(int memType);  // "sram", "flash", "eprom", "eeprom"

// Longest local file name, terminator excluded.
inline constexpr size_t MAX_LOCAL_NAME = 79;

int downloadMain(int argc, char** argv);

// Actions; each returns the program's exit status.
int dumpMemory(const settings_t* s);
// Prints the journal directory; names, when given, also gets the name of each entry.
int listJournal(std::vector<std::string>* names = nullptr);
int getJournals(const settings_t* s);

// Fetches journal file n as -j does (gzip: as -z does); false when the link is lost and a
// range must end. *written, when given, tells whether the file was written whole.
bool getJournal(int n, bool gzip, bool* aborted, bool* written = nullptr);

int listFiles(const char* path);
int getFile(const char* path);

// The run's answer record, filled by every command.
extern AnswerRecord answer;

// Text of answer field n, or nullptr when the answer has no such field.
const char* field(int n);

// "%s error: %d (%s)\n" for the result of the last command.
void printRefused(const char* label);

// Error line for an answer that lacks the field n the action needs.
void printMissing(const char* label, int n);

// True when ESC is waiting on the console; other waiting keys are consumed and ignored.
bool escPressed();

enum { NAME_OK = 0, NAME_ILLEGAL = 1, NAME_TOO_LONG = 2 };

// True when text holds a byte below 0x20 or 0x7F: such a name is never printed nor used.
bool hasControl(std::string_view text);

// True for the name of a journal file, NUMBER-NNNN.ej, or of the public key entry,
// NUMBER-0000.asc: the only names a journal download may write.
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
// (MAX_LOCAL_NAME + 1 bytes). Only a plain name in the working directory, without control
// characters, is accepted.
int makeLocalName(const char* name, const char* suffix, char* out);

// Prints a directory line "%s %s %8s %s\n", or the "Dirlist" name error line when a
// field holds a control character.
void printEntry(const char* date, const char* time, const char* size, const char* name);

// Prints the error line for a local name refused by makeLocalName.
void printBadName(const char* label, int why);

// Decodes pairs of hexadecimal digits into out, at most outSize bytes (the rest is cut);
// a character that is no digit counts as 0 and an unpaired last digit gives its own value.
size_t hexDecode(const char* text, unsigned char* out, size_t outSize);
