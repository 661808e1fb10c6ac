// Reader of the printer's journal files, the one for every tool: the journal layout and
// the running SHA-1 digest chain here; line reading and trimming rules in lines.h; the
// values tools take from a journal in values.h.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "journal/lines.h"
#include "journal/values.h"
#include "platform/digest.h"

namespace journal {

inline constexpr std::string_view kCreatedPrefix = "Created: ";
inline constexpr std::string_view kUidPrefix = "UID: ";
inline constexpr std::string_view kKeyPrefix = "Key:";  // the fingerprint's first line
inline constexpr std::string_view kSignedMessage = "-----BEGIN PGP SIGNED MESSAGE-----";
inline constexpr std::string_view kHashHeader = "Hash: SHA1";
inline constexpr std::string_view kSignatureBegin = "-----BEGIN PGP SIGNATURE-----";
inline constexpr std::string_view kSignatureVersion = "Version: Vamor16 DSS/DSA";
inline constexpr std::string_view kClosedPrefix = "Closed: ";
inline constexpr std::string_view kChainPrefix = "@REGX=";
inline constexpr size_t kChainValueLength = 28;  // base64 of a 20-byte SHA-1

// The parts of a journal file, in the order they must come.
enum class Section {
  Header,             // "Created: ", "UID: ", two fingerprint lines, a blank line
  Armor,              // the armor start line, "Hash: SHA1", a blank line
  Signed,             // the signed text, every line that begins with "-" dash-escaped
  Signature,          // the signature block but its checksum line
  SignatureChecksum,  // "=" and four base64 characters: the journal's signature hash
  Closing,            // a blank line and the "Closed: " line, the last of the file
  Broken,             // the file left the layout at or before this line
};

// Follows a journal file through its layout line by line. The header and the closing
// line are not covered by the signature, and a reader that takes values or text from
// anywhere else than the one signed message can be shown what no signature vouches for:
// so a file with anything more, less or elsewhere than the layout is not a journal.
class LayoutCheck {
 public:
  // Takes the next line (its LF or CR LF end removed); returns the section it belongs
  // to, Broken from the first line that does not fit on.
  Section add(std::string_view line);
  // True when the file ended right after the "Closed: " line.
  bool complete() const { return state_ == kDone; }
  bool broken() const { return state_ == kBroken; }
  // True once the signature block's end line was taken: a break after it is something
  // added behind the signed message rather than damage inside it.
  bool signatureEnded() const { return signatureEnded_; }

 private:
  enum State {
    kCreated,
    kUid,
    kKeyFirst,
    kKeySecond,
    kHeaderEnd,
    kArmorBegin,
    kArmorHash,
    kArmorEnd,
    kSigned,
    kSigHeaders,
    kSigFirstData,
    kSigData,
    kSigEnd,
    kClosingBlank,
    kClosed,
    kDone,
    kBroken,
  };
  State state_ = kCreated;
  bool signatureEnded_ = false;
};

inline constexpr std::string_view kSignatureEnd = "-----END PGP SIGNATURE-----";

// True for a line that OpenPGP tools take for the start of an armored block of their own
// ("-----BEGIN PGP " unescaped at the start of the line), whatever block it opens.
bool isArmorStart(std::string_view line);

// What OpenPGP tools take a journal file's lines for, whatever its layout: the first armor
// start line opens the clear-signed message and its signature block's end line closes it;
// any other "-----BEGIN PGP " line outside it opens an armored block of its own. A tool
// given the file reads the message from there, so this is where to find it.
enum class Armor {
  None,
  MessageBegin,  // the armor start line
  Checksum,      // the signature block's first line of "=" and four characters
  MessageEnd,    // the signature block's end line
  OtherBlock,    // the start of another armored block
};

class ArmorWalk {
 public:
  // Takes the next line (its LF or CR LF end removed).
  Armor add(std::string_view line);

 private:
  bool begun_ = false, inMessage_ = false, inSignature_ = false, checksum_ = false;
};

// Reads the whole stream through LayoutCheck. Returns 1 when it has the journal layout,
// 0 when not, -1 when it could not be read.
int checkLayout(std::FILE* in);

// The chain check as the verdict of the chain check script reports it.
struct ChainResult {
  // At a mismatch, the document entry whose chain digest failed: its number in the day
  // (from 1), and the line number and normalised text of its first printed line (0 and
  // empty when none was read). The first changed line stands in that entry.
  long changedDocument = 0;
  long changedDocumentLine = 0;
  std::string changedDocumentText;
  bool valid = false;
  long lastValid = 0;                // line number of the last chain digest line that matched
  long failedLine = 0;               // line number of the mismatching chain digest line, 0 if none
  std::string stored;                // at a mismatch: the value stored after "@REGX="
  std::string computed;              // at a mismatch: the value computed
  bool signedMessage = false;        // the armor start line was found
  bool headerEnd = false;            // the blank line ending the armor header was found
  bool signatureBegin = false;       // the signed text ended at the signature block
  bool layout = false;               // the file has the journal layout (LayoutCheck)
  long brokenLine = 0;               // the first line outside that layout, 0 if none
  long chainLines = 0;               // chain digest lines checked
  std::vector<std::string> skipped;  // lines before the signed text, trimmed
};

// Checks the digest chain of the journal read from in. A file is valid only when it has
// the journal layout, its signed text carried at least one chain digest and every one
// matched. The check reads the whole file.
// Returns 0, or -1 when the stream could not be read.
int checkChain(std::FILE* in, ChainResult* result);

// Running SHA-1 over normalised lines, each followed by CR LF: the chain digest that
// a "@REGX=" line written now would carry.
class ChainDigest {
 public:
  ChainDigest();
  void addLine(std::string_view normalisedLine);
  std::string value() const;  // 28 base64 characters

 private:
  platform::Sha1 sha_;
};

// The chain check fed one line at a time, for readers that take other things from the
// same pass; checkChain is this over a LineReader.
class ChainCheck {
 public:
  // Takes the next line (its LF or CR LF end removed) and its line number; returns the
  // section the journal layout puts it in.
  Section add(std::string_view line, long number);
  // True when the line last added came before the signed text: the chain check script
  // echoes such lines as skipped.
  bool lastSkipped() const { return lastSkipped_; }
  // The layout as far as the lines added so far.
  const LayoutCheck& layout() const { return layout_; }
  // What OpenPGP tools take the line last added for.
  Armor armor() const { return armor_; }
  // The verdict once the stream has ended; tooLong when the reading stopped at a line
  // longer than kMaxLineLength. Leaves result->skipped as it is.
  void finish(bool tooLong, ChainResult* result);

 private:
  enum Phase { kBefore, kArmorHeader, kText, kDone };
  void addText(std::string_view trimmed, long number);

  LayoutCheck layout_;
  ArmorWalk armorWalk_;
  Armor armor_ = Armor::None;
  ChainDigest digest_;
  Phase phase_ = kBefore;
  bool lastSkipped_ = false;
  ChainResult r_;
  // The document entry being read, and whether its first printed line is still ahead.
  long document_ = 1;
  bool documentStart_ = true;
  long documentLine_ = 0;
  std::string documentText_;
};

}  // namespace journal
