// Writer of the journal format, beside its reader: the key header that the journal files,
// the key entry and the key export share, armored blocks, the signed text with its chain
// digests running along, and the file around it. The simulated printer, the key export and
// the tests' journals all write through it.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"

namespace journal {

// Printed lines and separator lines are this wide.
inline constexpr size_t kLineWidth = 44;

// A time on the printer's clock, Central European time with its daylight saving flag.
struct Stamp {
  int year, month, day, hour, minute, second;
  bool dst;
};

// "2011.03.02 07:58:12 CET": the time of the "Created:" and "Closed:" lines.
std::string stampText(const Stamp& stamp);

inline constexpr size_t kFingerprintSize = 20;

// The key header: "Created: " and the time, "UID: " and the user ID, and the fingerprint
// in two lines of five groups of four upper-case hexadecimal digits.
std::array<std::string, 4> keyHeader(const Stamp& created, std::string_view uid,
                                     std::span<const unsigned char, kFingerprintSize> fingerprint);

// Armored data: the standard base64 text in lines of `width` characters (the last one
// shorter), then the checksum line.
std::vector<std::string> armorLines(std::span<const unsigned char> data, size_t width);

// Base64 lines of the journal's key trailer and signature block.
inline constexpr size_t kJournalArmorWidth = 64;

// A public key block: its begin line, a blank line, armorLines, its end line.
std::vector<std::string> publicKeyBlock(std::span<const unsigned char> key, size_t width);

// The key as the key export prints it and the printer keeps it as journal entry 0: the key
// header, a blank line, the public key block of the whole key package.
std::vector<std::string> keyEntry(const Stamp& created, std::string_view uid,
                                  std::span<const unsigned char, kFingerprintSize> fingerprint,
                                  std::span<const unsigned char> keyPackage, size_t width);

// The Z label line of the daily closing report: the label in code page 852, or in 1250 as
// some printers write it, and the Z number as four digits ending in the last column.
std::string zLabelLine(int z, bool cp1250 = false);

// The two groups of a document entry, "@TR=" slices or "@REG0=", "@REG1=", ... slices.
enum class Group { Transactions, Registers };

// The group's lines: the base64 text in slices of 64 characters, the last one shorter.
std::vector<std::string> groupLines(Group group, std::string_view base64);

// groupLines of the zlib stream of `data` (compressed as the printer does), as base64.
std::vector<std::string> packedGroup(Group group, std::string_view data);

// The signed text as it is written: every line that begins with "-" dash-escaped, trailing
// blanks kept in the file, and the chain digest over the normalised lines running along.
class SignedText {
 public:
  // A line as printed, trailing blanks included.
  void add(std::string_view line);
  void add(const std::vector<std::string>& lines) {
    for (const auto& l : lines) add(l);
  }
  // A separator line: kLineWidth hyphens.
  void separator();
  // The chain digest line: "@REGX=" and the digest of every line so far.
  void chainDigest();
  // The identity block: "@TIA=" and the tax id, the owner lines (name, address, company id
  // line), the further header lines, and a separator line.
  void identity(std::string_view taxId, std::span<const std::string> owner,
                std::span<const std::string> further);
  // The key trailer: a blank line, the DKP, the embedded public key block, a blank line.
  void keyTrailer(std::string_view dkp, std::span<const unsigned char> key);

  // The lines as they go into the file.
  const std::vector<std::string>& lines() const { return lines_; }
  // OpenPGP's canonical text of the lines, which the signature covers: dash escapes undone,
  // trailing blanks and tabs dropped, CR LF between the lines.
  std::string canonical() const;

 private:
  ChainDigest chain_;
  std::vector<std::string> lines_;
};

// Line number (from 1) of the first line of the signed text in a journal file.
inline constexpr long kSignedTextFirstLine = 9;

// The lines of a journal file: the key header and a blank line, the armor header, the
// signed text, the signature block of the armored signature (armorLines of its packet), a
// blank line and the "Closed: " line.
std::vector<std::string> journalLines(const std::array<std::string, 4>& header,
                                      const std::vector<std::string>& signedText,
                                      const std::vector<std::string>& signatureArmor,
                                      const Stamp& closed);

// The lines with `end` after each: CR LF as the printer writes its files.
std::string joinLines(const std::vector<std::string>& lines, std::string_view end = "\r\n");

}  // namespace journal
