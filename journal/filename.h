// The names the printer gives its journal files, written and read in one place: the DKP,
// "-", the Z number in four digits and ".ej" for a day's journal; "-0000.asc" for entry 0,
// the printer's public key. A compressed download stores the same name with ".gz" after it.
#pragma once

#include <string>
#include <string_view>

namespace journal {

// "DKP-NNNN.ej" for Z number z (1 to 9999).
std::string journalFileName(std::string_view dkp, int z);
// "DKP-0000.asc".
std::string keyEntryFileName(std::string_view dkp);

struct JournalFileName {
  std::string_view dkp;     // one or more decimal digits
  int z = 0;                // the four digits' value; 0 for the key entry
  bool keyEntry = false;    // "-0000.asc"
  bool compressed = false;  // ".gz" follows
};

// Reads a bare file name of either form, ".gz" allowed after it; false for every other
// name (a directory part, another extension, a number not of four digits, blanks).
bool parseJournalFileName(std::string_view name, JournalFileName* out);

// The Z number a file name stands for, as the cross-check reads it from any name: the
// directory and the extension dropped, the rest split at "-" and "." (empty parts
// dropped), the leading digits of the second part, saturated at INT_MAX; 0 when there is
// no second part or it begins with no digit. For a name of the journal form its four
// digits; "X-12ab.ej" gives 12, "DKP-0001.ej.gz" 1.
int zNumberOfFileName(std::string_view name);

}  // namespace journal
