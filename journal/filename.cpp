/*
 * Builds journal and key entry names from their parts and reads names back in two ways. The strict
 * reader accepts a name only when all of it has one of the two forms, and writes its output only
 * then. The lenient one takes a number from any path and falls back to 0.
 */
#include "journal/filename.h"

#include <climits>
#include <cstdio>

namespace journal {

namespace {

constexpr std::string_view kJournalExt = ".ej";
constexpr std::string_view kKeyEntry = "0000.asc";
constexpr std::string_view kGzip = ".gz";

bool allDigits(std::string_view s) {
  return !s.empty() && s.find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace

std::string journalFileName(std::string_view dkp, int z) {
  // Sixteen bytes hold the hyphen and any int. A z above 9999 prints all its digits, and
  // parseJournalFileName then refuses the name.
  char number[16];
  std::snprintf(number, sizeof number, "-%04d", z);
  return std::string(dkp) + number + std::string(kJournalExt);
}

std::string keyEntryFileName(std::string_view dkp) {
  return std::string(dkp) + "-" + std::string(kKeyEntry);
}

bool parseJournalFileName(std::string_view name, JournalFileName* out) {
  JournalFileName f;
  if (name.ends_with(kGzip)) {
    f.compressed = true;
    name.remove_suffix(kGzip.size());
  }
  size_t dash = name.find('-');
  if (dash == std::string_view::npos || !allDigits(name.substr(0, dash))) return false;
  // This view points into the caller's name, so it is usable only as long as that text lives.
  f.dkp = name.substr(0, dash);
  std::string_view rest = name.substr(dash + 1);
  if (rest == kKeyEntry) {
    f.keyEntry = true;
  } else {
    std::string_view digits = rest.substr(0, 4);
    // The length is tested first because substr(4) throws on a shorter rest.
    if (rest.size() != 4 + kJournalExt.size() || !allDigits(digits) ||
        rest.substr(4) != kJournalExt)
      return false;
    for (char c : digits) f.z = f.z * 10 + (c - '0');
  }
  *out = f;
  return true;
}

int zNumberOfFileName(std::string_view name) {
  size_t slash = name.find_last_of('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  name = name.substr(0, name.rfind('.'));
  // The second part: past the first, then past the separators that follow it.
  size_t first = name.find_first_not_of("-.");
  // For "12-0034.ej", cut to "12-0034", the first part starts at 0, its separator is at 2 and the
  // number starts at 3.
  size_t at = first == std::string_view::npos ? first : name.find_first_of("-.", first);
  at = at == std::string_view::npos ? at : name.find_first_not_of("-.", at);
  if (at == std::string_view::npos) return 0;
  long long v = 0;
  for (char c : name.substr(at)) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    // Testing after each digit stops v long before a long long could overflow.
    if (v > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(v);
}

}  // namespace journal
