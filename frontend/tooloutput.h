// The text the window reads from its tools' output files, taken apart without a window.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/lines.h"

namespace kestrin {

// `s` without leading and trailing blanks and control characters (every byte up to 0x20).
std::string_view trimBlanks(std::string_view s);

using journal::splitLines;
// The lines of a file; nullopt when it cannot be read.
std::optional<std::vector<std::string>> readLines(const std::string& path);

// 1 when the file at `path` is exactly one journal: header lines, one signed message and the
// closing line, nothing more or elsewhere. 0 when it is not, -1 when it cannot be read.
int journalLayout(const std::string& path);

// The DKP from the first line of "download -j 0001" output ("current file: DKP-0001.ej").
std::string dkpFromFirstLine(std::string_view line);

// Owner lines 1 (name), 2 (address), 3 (identification number) of the printer.
using OwnerLines = std::array<std::string, 3>;
// Sets each owner line whose marker ("@NMA=n;0;1;") the line carries to the text behind it.
// Returns how many markers the line carried.
int applyOwnerLine(std::string_view line, OwnerLines* owner);

// The list item for one line of "download -l": file name, " > ", the date and a blank.
std::string listItemFromLine(std::string_view line);
// The parts of a list item the handlers use.
std::string itemFileName(std::string_view item);       // text before the first blank
std::string itemJournalNumber(std::string_view item);  // four characters after the first "-"
std::string itemDescription(std::string_view item);    // text before the first ">"

// True for a name that stays inside the program directory as a file of its own and cannot
// be read as an option by the tool that gets it: no "/", no NUL, not "." or "..", no
// leading "-". Names that come from the printer pass this before they touch the disk.
bool isPlainFileName(std::string_view name);

// The chain check's verdict as the script printed it in varnel1.
struct ChainCheckResult {
  std::optional<std::string> created;  // result row 1
  std::optional<int> signatureState;   // 1 valid, 0 invalid, none without a verdict line
};
ChainCheckResult parseChainCheck(const std::vector<std::string>& lines);

// The cross-check report of varnelvseprom, by line position.
struct ReportResult {
  std::array<std::optional<std::string>, 8> rows;  // result rows 3 to 10
  bool untrustworthy = false;                      // line 6 said "(untrustworthy)"
  std::optional<int> crossCheckState;              // 1 passed, 0 failed, none before line 10
};
ReportResult parseReport(const std::vector<std::string>& lines);

// The printed documents of a converted journal: no header, no "@" lines, no key block.
std::vector<std::string> filterDocuments(const std::vector<std::string>& lines);

enum ConvertResult { CONVERT_OK = 0, CONVERT_NO_SOURCE = 1, CONVERT_CANNOT_WRITE = 2 };

// Writes the Windows-1250 copy `name` + ".x" of the journal file `name` in `dir`,
// replacing an older copy. `name` must be a plain file name (checked by the caller).
int ConvertCodePage(const std::string& dir, const std::string& name);

}  // namespace kestrin
