// The values tools take from a journal's lines: the Z label, the DKP lines, the embedded
// public key block, and the transaction record lines. The file's name: journal/filename.h.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace journal {

inline constexpr std::string_view kPublicKeyBegin = "-----BEGIN PGP PUBLIC KEY BLOCK-----";
inline constexpr std::string_view kPublicKeyEnd = "-----END PGP PUBLIC KEY BLOCK-----";
// The embedded key block's begin line as the signed text carries it, dash-escaped.
inline constexpr std::string_view kKeyBegin = "- -----BEGIN PGP PUBLIC KEY BLOCK-----";
static_assert(kKeyBegin.substr(2) == kPublicKeyBegin);
inline constexpr std::string_view kTransactionPrefix = "@TR=";
inline constexpr std::string_view kDkpPrefix = "DKP: ";
inline constexpr std::string_view kTaxIdPrefix = "@TIA=";
// The owner lines of the identity block: 1 name, 2 address, 3 company id line.
inline constexpr std::array<std::string_view, 3> kOwnerMarkers = {"@NMA=1;0;1;", "@NMA=2;0;1;",
                                                                  "@NMA=3;0;1;"};

// "Denná uzávierka č.:" in code page 852 and in code page 1250.
inline constexpr std::string_view kZLabel852 = "Denn\xa0 uz\xa0vierka \x9f.:";
inline constexpr std::string_view kZLabel1250 = "Denn\xe1 uz\xe1vierka \xe8.:";
static_assert(kZLabel852.size() == 19 && kZLabel1250.size() == 19);

// True when the trimmed line begins with the Z label in code page 852 or 1250.
bool isZLabelLine(std::string_view line);

// The number of a Z label line (one isZLabelLine accepts), read from its 21st byte on as
// the cross-check reads it: C white space, an optional sign, decimal digits, saturated at
// INT_MAX; 0 when the line ends before it.
int zLabelNumber(std::string_view line);

// For a line whose text (after leading C white space) begins with "DKP: ", the rest of the
// line; false for any other line.
bool dkpOfLine(std::string_view line, std::string* dkp);

// The public key block embedded in the signed text: its marker line, the armor's blank
// line, base64 lines up to the checksum line. Its key ID is the last eight bytes of the
// SHA-1 of every decoded line, as 16 upper-case hexadecimal digits; a line with a
// character outside the alphabet adds nothing.
class KeyBlockReader {
 public:
  KeyBlockReader();
  ~KeyBlockReader();
  KeyBlockReader(const KeyBlockReader&) = delete;
  KeyBlockReader& operator=(const KeyBlockReader&) = delete;
  // Takes the next line of the signed text, `trimmed` as the markers compare it and `raw`
  // as it is decoded (its line end dropped). True when the line belongs to a block; a
  // block that ends here sets *keyID.
  bool add(std::string_view trimmed, std::string_view raw, std::string* keyID);
  // The signed text ended: a block still open ends here, cut short, and sets *keyID.
  void end(std::string* keyID);

 private:
  struct Digest;
  enum State { kNone, kBlank, kData } state_ = kNone;
  std::unique_ptr<Digest> digest_;
};

// The key ID the cross-check gives a key block: the last eight bytes of the SHA-1 of its
// bytes, as 16 upper-case hexadecimal digits (what KeyBlockReader finds for the decoded
// lines of the journal's embedded key); empty when the digest fails.
std::string keyBlockID(const unsigned char* bytes, size_t len);

}  // namespace journal
