// Builds journal files the way the printer writes them, for tests and benchmarks, through
// the journal writer; chainValue computes a chain digest independently of it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "journal/writer.h"

namespace journal_maker {

using FilePtr = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

// The text as an open file at its start, for the readers that take a FILE*.
inline FilePtr memoryFile(const std::string& text) {
  std::FILE* f = std::tmpfile();
  std::fwrite(text.data(), 1, text.size(), f);
  std::rewind(f);
  return FilePtr(f, std::fclose);
}

struct Options {
  int documents = 3;
  int zNumber = 1;
  std::string dkp = "1234567890123456";
  bool transactions = true;    // sales receipts carry a transaction record
  bool trailingBlanks = true;  // "MF " and padded lines as the printer leaves them
  unsigned seed = 1;
  std::vector<std::string> extraDocumentLines;  // added to every document's text
};

struct Journal {
  std::vector<std::string> lines;    // raw lines, without line ends
  std::vector<std::string> content;  // normalised form of each signed-text line, else ""
  std::vector<long> chainLines;      // line numbers (from 1) of the "@REGX=" lines
  std::vector<std::string> records;  // inflated transaction records, in file order
  long firstContentLine = 0;         // the "@TIA=" line
  long signatureLine = 0;            // "-----BEGIN PGP SIGNATURE-----"
};

Journal make(const Options& options);

// Joins the lines with CR LF or LF after each line.
std::string join(const std::vector<std::string>& lines, bool crlf);

// Base64 of the zlib stream of data, cut into "@TR=" or "@REGn=" slices of 64.
std::vector<std::string> packed(journal::Group group, const std::string& data);

// Chain digest value (28 base64 characters) of the given normalised lines.
std::string chainValue(const std::vector<std::string>& normalisedLines);

}  // namespace journal_maker
