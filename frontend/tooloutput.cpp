/*
 * Turns the text the tools leave behind into plain values, with no window type involved. Lines are
 * cut as string views and copied into strings for the result; readLines supplies whole files, and
 * the chain check and report parsers go through all their lines. List items are built by one
 * function and cut up again by three others, so both sides must agree on the blank, the "-" and
 * the ">". ConvertCodePage alone writes to disk.
 */
#include "frontend/tooloutput.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "codec/codepage.h"
#include "journal/journal.h"
#include "journal/values.h"

namespace kestrin {
namespace {

// The cast matters where char is signed: a byte of 0x80 or more would be negative there and count
// as blank, so trimming would eat accented letters.
bool isBlank(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}

// The text after the first occurrence of `marker`, or nullopt.
std::optional<std::string_view> after(std::string_view s, std::string_view marker) {
  size_t p = s.find(marker);
  if (p == std::string_view::npos) return std::nullopt;
  return s.substr(p + marker.size());
}

std::string_view before(std::string_view s, char c) {
  size_t p = s.find(c);
  return p == std::string_view::npos ? s : s.substr(0, p);
}

// Removes everything up to and including the first blank; nothing when there is none.
std::string_view dropFirstWord(std::string_view s) {
  size_t p = s.find(' ');
  return p == std::string_view::npos ? s : s.substr(p + 1);
}

}  // namespace

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<std::vector<std::string>> readLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::nullopt;
  return splitLines(data);
}

int journalLayout(const std::string& path) {
  // The deleter runs only for a non-null pointer, so a failed open needs no path of its own.
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"),
                                                           &std::fclose);
  return in ? journal::checkLayout(in.get()) : -1;
}

std::string dkpFromFirstLine(std::string_view line) {
  // Without "file:" the text starts at the fifth character, as a position of 0 gives.
  constexpr std::string_view kMarker = "file:";
  size_t p = line.find(kMarker);
  size_t start = p == std::string_view::npos ? 4 : p + kMarker.size();
  // substr throws for a start past the end, so a line shorter than that gives an empty rest and
  // then, for want of a dash, an empty DKP.
  std::string_view rest = start < line.size() ? line.substr(start) : std::string_view{};
  size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return {};
  return std::string(trimBlanks(rest.substr(0, dash)));
}

int applyOwnerLine(std::string_view line, OwnerLines* owner) {
  int found = 0;
  // Every marker is looked for on its own, so one line can set several entries; a later line with
  // the same marker replaces the earlier text.
  for (size_t i = 0; i < journal::kOwnerMarkers.size(); ++i) {
    if (auto value = after(line, journal::kOwnerMarkers[i])) {
      (*owner)[i] = std::string(*value);
      ++found;
    }
  }
  return found;
}

std::string listItemFromLine(std::string_view line) {
  size_t blank = line.find(' ');
  std::string_view first =
      blank == std::string_view::npos ? std::string_view{} : line.substr(0, blank + 1);
  // "2009.01.01 10:15   812 ABC-0001.ej" loses its first two words, then the padding, then "812",
  // which leaves "ABC-0001.ej"; the item becomes "ABC-0001.ej > 2009.01.01 ". The trim is needed
  // because dropFirstWord stops at the first of several blanks.
  std::string_view rest = dropFirstWord(dropFirstWord(line));
  rest = dropFirstWord(trimBlanks(rest));
  std::string item(rest);
  item += " > ";
  item += first;
  return item;
}

std::string itemFileName(std::string_view item) {
  return std::string(before(item, ' '));
}

std::string itemJournalNumber(std::string_view item) {
  // Without "-" the number is read from the item's start, as a position of 0 gives.
  size_t dash = item.find('-');
  // At most the item's length, which substr accepts; "ABC-0001.ej > " gives "0001".
  size_t start = dash == std::string_view::npos ? 0 : dash + 1;
  return std::string(item.substr(start, 4));
}

std::string itemDescription(std::string_view item) {
  return std::string(before(item, '>'));
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.front() != '-' &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

ChainCheckResult parseChainCheck(const std::vector<std::string>& lines) {
  ChainCheckResult r;
  for (const std::string& whole : lines) {
    std::string_view line = whole;
    if (auto created = after(line, "Created:")) {
      // Twenty characters hold a blank and a time such as "2009-01-01 10:15:00". The verdict test
      // below then sees only this shortened text.
      line = created->substr(0, 20);
      r.created = std::string(line);
    }
    if (line.find("ejFile") != std::string_view::npos)
      r.signatureState = line == "ejFile is valid" ? 1 : 0;
  }
  return r;
}

ReportResult parseReport(const std::vector<std::string>& lines) {
  ReportResult r;
  for (size_t i = 0; i < lines.size() && i < 10; ++i) {
    const size_t lineNo = i + 1;
    std::string_view line = lines[i];
    std::string_view value = after(line, ":").value_or(line);
    if (lineNo <= 5 || lineNo == 7 || lineNo == 8) {
      r.rows[lineNo - 1] = std::string(value);
    } else if (lineNo == 6) {
      // A signature that did not verify has no hash to show: row 8 keeps what it had.
      if (trimBlanks(value) == "(untrustworthy)")
        r.untrustworthy = true;
      else
        r.rows[5] = std::string(value);
    } else if (lineNo == 10) {
      r.crossCheckState = value.find("Everything is OK") != std::string_view::npos ? 1 : 0;
    }
  }
  return r;
}

std::vector<std::string> filterDocuments(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  // The first eight lines are the header, so a shorter file gives an empty result.
  for (size_t i = 8; i < lines.size(); ++i) {
    if (lines[i].find("BEGIN PGP PUBLIC KEY BLOCK") != std::string::npos) break;
    if (lines[i].find('@') == std::string::npos) out.push_back(lines[i]);
  }
  return out;
}

int ConvertCodePage(const std::string& dir, const std::string& name) {
  std::ifstream in(dir + "/" + name, std::ios::binary);
  if (!in) return CONVERT_NO_SOURCE;
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return CONVERT_NO_SOURCE;
  std::ofstream out(dir + "/" + name + ".x", std::ios::binary | std::ios::trunc);
  if (!out) return CONVERT_CANNOT_WRITE;
  std::string converted = convertCp852To1250(data);
  out.write(converted.data(), static_cast<std::streamsize>(converted.size()));
  // Closing flushes the buffer, so a full disk shows in the stream state tested next.
  out.close();
  return out ? CONVERT_OK : CONVERT_CANNOT_WRITE;
}

}  // namespace kestrin
