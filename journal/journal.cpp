/*
 * Runs a journal file's lines through small state machines, one line per call. One holds the file
 * to its strict layout, another follows only the armor markers, and the chain check feeds both
 * while hashing the signed text to compare it with the stored digests. The stream functions drive
 * them from a LineReader. State carries over between lines, so each line must come once and in
 * file order, and an object serves one file.
 */
#include "journal/journal.h"

#include <array>
#include <cstring>
#include <new>

#include "codec/base64.h"

namespace journal {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

ChainDigest::ChainDigest() {
  if (!sha_.ok()) throw std::bad_alloc();
}

void ChainDigest::addLine(std::string_view normalisedLine) {
  sha_.update(normalisedLine.data(), normalisedLine.size());
  // CR LF goes in whatever line end the file had, since lines arrive without theirs.
  sha_.update("\r\n", 2);
}

std::string ChainDigest::value() const {
  std::array<unsigned char, platform::kSha1Size> md{};
  if (!sha_.value(md.data())) throw std::bad_alloc();
  // Twenty bytes encode to 28 characters, which leaves room for a terminator.
  std::array<char, 32> text{};
  int n = b64enc(md.data(), md.size(), text.data(), text.size());
  return std::string(text.data(), n < 0 ? 0 : static_cast<size_t>(n));
}

namespace {

bool isBase64Text(std::string_view s) {
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
          c == '/'))
      return false;
  return true;
}

// A line of armored base64: the alphabet, then at most two pad characters.
bool isArmorData(std::string_view t) {
  // For "QUI=" the last other character is at 2, which leaves 4 - 2 - 1 = 1 pad. An empty line or
  // one of pads alone finds none and is refused.
  size_t end = t.find_last_not_of('=');
  return end != std::string_view::npos && t.size() - end - 1 <= 2 &&
         isBase64Text(t.substr(0, end + 1));
}

}  // namespace

bool isArmorStart(std::string_view line) {
  return startsWith(line, "-----BEGIN PGP ");
}

Section LayoutCheck::add(std::string_view line) {
  const std::string_view t = trimRight(line);
  // Each state names the line it expects; the line either fits and moves on, or breaks.
  auto expect = [&](bool fits, State next, Section section) {
    state_ = fits ? next : kBroken;
    return fits ? section : Section::Broken;
  };
  switch (state_) {
    case kCreated:
      return expect(startsWith(t, kCreatedPrefix), kUid, Section::Header);
    case kUid:
      return expect(startsWith(t, kUidPrefix), kKeyFirst, Section::Header);
    case kKeyFirst:
      return expect(startsWith(t, kKeyPrefix) && t.substr(kKeyPrefix.size()).starts_with(' '),
                    kKeySecond, Section::Header);
    case kKeySecond:
      return expect(startsWith(t, "     ") && t.size() > 5, kHeaderEnd, Section::Header);
    case kHeaderEnd:
      return expect(t.empty(), kArmorBegin, Section::Header);
    case kArmorBegin:
      return expect(t == kSignedMessage, kArmorHash, Section::Armor);
    case kArmorHash:
      return expect(t == kHashHeader, kArmorEnd, Section::Armor);
    case kArmorEnd:
      return expect(t.empty(), kSigned, Section::Armor);
    case kSigned:
      // Only the unescaped marker ends the text; any other line that begins with "-"
      // unescaped is read by OpenPGP tools as armor, never as signed text.
      if (line.empty() || line[0] != '-' || startsWith(line, "- ")) return Section::Signed;
      return expect(t == kSignatureBegin, kSigHeaders, Section::Signature);
    case kSigHeaders:
      // The blank line may come at once, so a signature block without header lines still fits.
      if (t.empty()) return expect(true, kSigFirstData, Section::Signature);
      return expect(t.find(": ") != std::string_view::npos && !startsWith(t, "-"), kSigHeaders,
                    Section::Signature);
    case kSigFirstData:
      // At least one data line must precede the checksum, so a line that begins with "=" breaks
      // the layout here.
      return expect(!startsWith(t, "=") && isArmorData(t), kSigData, Section::Signature);
    case kSigData:
      if (t.size() == 5 && t[0] == '=' && isBase64Text(t.substr(1)))
        return expect(true, kSigEnd, Section::SignatureChecksum);
      return expect(!startsWith(t, "=") && isArmorData(t), kSigData, Section::Signature);
    case kSigEnd:
      // Set only here and not cleared later, so it still holds when a following line breaks the
      // layout.
      signatureEnded_ = t == kSignatureEnd;
      return expect(signatureEnded_, kClosingBlank, Section::Signature);
    case kClosingBlank:
      return expect(t.empty(), kClosed, Section::Closing);
    case kClosed:
      return expect(startsWith(t, kClosedPrefix), kDone, Section::Closing);
    case kDone:
    case kBroken:
      break;
  }
  // A line after the "Closed: " line also ends here, which turns a complete layout into a broken
  // one. No state leads out of kBroken.
  state_ = kBroken;
  return Section::Broken;
}

Armor ArmorWalk::add(std::string_view line) {
  const std::string_view t = trimRight(line);
  // begun_ stays set after the message ends, so a second such line behind it is reported as
  // another block.
  if (!begun_ && t == kSignedMessage) {
    begun_ = inMessage_ = true;
    return Armor::MessageBegin;
  }
  if (inMessage_ && t == kSignatureBegin) {
    inSignature_ = true;
    return Armor::None;
  }
  if (inSignature_ && !checksum_ && t.size() == 5 && t[0] == '=') {
    checksum_ = true;
    return Armor::Checksum;
  }
  if (inMessage_ && t == kSignatureEnd) {
    inMessage_ = false;
    return Armor::MessageEnd;
  }
  return !inMessage_ && isArmorStart(line) ? Armor::OtherBlock : Armor::None;
}

int checkLayout(std::FILE* in) {
  LineReader reader(in);
  LayoutCheck layout;
  std::string line;
  while (reader.next(&line) && !layout.broken()) layout.add(line);
  // A read failure comes first, or a stream cut short would pass for a file without the layout.
  if (reader.failed()) return -1;
  return layout.complete() && !reader.tooLong() ? 1 : 0;
}

namespace {

// A separator line of the journal, normalised: hyphens only.
bool isSeparator(std::string_view normalised) {
  return !normalised.empty() && normalised.find_first_not_of('-') == std::string_view::npos;
}

}  // namespace

Section ChainCheck::add(std::string_view line, long number) {
  const Section section = layout_.add(line);
  // Every line after a break is Broken too, so only the first number is kept. Zero means none,
  // which is why numbers must start at 1.
  if (section == Section::Broken && r_.brokenLine == 0) r_.brokenLine = number;
  armor_ = armorWalk_.add(line);
  const std::string_view t = trimRight(line);
  // Taken before the switch moves the phase, so the armor start line and the blank line ending the
  // armor header still count as skipped.
  lastSkipped_ = phase_ == kBefore || phase_ == kArmorHeader;
  switch (phase_) {
    case kBefore:
      if (t == kSignedMessage) {
        r_.signedMessage = true;
        phase_ = kArmorHeader;
      }
      break;
    case kArmorHeader:
      if (t.empty()) {
        r_.headerEnd = true;
        phase_ = kText;
      }
      break;
    case kText:
      addText(t, number);
      break;
    // The digest work is over, but later lines still reach the layout and armor checks above.
    case kDone:
      break;
  }
  return section;
}

void ChainCheck::addText(std::string_view t, long number) {
  // The signed text ends at the unescaped marker; "- " + marker is document text.
  if (t == kSignatureBegin) {
    r_.signatureBegin = true;
    phase_ = kDone;
    return;
  }
  std::string_view n = normalise(t);
  if (startsWith(n, kChainPrefix)) {
    std::string_view stored = n.substr(kChainPrefix.size());
    // The value is taken before this line is added below, so a digest covers all text lines before
    // it, earlier chain lines included. With A, B, chain 1, C, chain 2, the first covers A and B,
    // the second A, B, chain 1 and C.
    std::string computed = digest_.value();
    if (stored != computed) {
      r_.failedLine = number;
      r_.stored = stored;
      r_.computed = computed;
      r_.changedDocument = document_;
      r_.changedDocumentLine = documentLine_;
      r_.changedDocumentText = documentText_;
      // Checking stops at the first mismatch, so the result describes that entry and no later one
      // can overwrite it.
      phase_ = kDone;
      return;
    }
    r_.lastValid = number;
    ++r_.chainLines;
    // Each entry ends with its chain digest: the next document follows.
    ++document_;
    // The chain line itself takes this branch, so it cannot count as the next document's first
    // line.
    documentStart_ = true;
    documentLine_ = 0;
    documentText_.clear();
  } else if (documentStart_ && !startsWith(n, "@") && !isSeparator(n)) {
    // Records and separators open an entry (the identity block the first one); the first
    // other line is the document's own first printed line.
    documentStart_ = false;
    documentLine_ = number;
    documentText_ = n;
  }
  digest_.addLine(n);
}

void ChainCheck::finish(bool tooLong, ChainResult* result) {
  // The caller collects the skipped lines in its own result, and the assignment below would
  // replace them with the empty list in r_.
  std::vector<std::string> skipped = std::move(result->skipped);
  *result = std::move(r_);
  result->skipped = std::move(skipped);
  // Set before valid, which depends on it.
  result->layout = layout_.complete() && !tooLong;
  result->valid =
      result->failedLine == 0 && result->signatureBegin && result->chainLines > 0 && result->layout;
  r_ = ChainResult{};
}

int checkChain(std::FILE* in, ChainResult* r) {
  *r = ChainResult{};
  LineReader reader(in);
  ChainCheck check;
  std::string line;
  while (reader.next(&line)) {
    check.add(line, reader.number());
    if (check.lastSkipped()) r->skipped.emplace_back(trimRight(line));
  }
  // On this return finish has not run, so the result holds only the skipped lines beside its
  // defaults.
  if (reader.failed()) return -1;
  check.finish(reader.tooLong(), r);
  return 0;
}

}  // namespace journal
