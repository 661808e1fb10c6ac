/*
 * Picks values out of journal lines by fixed prefixes and byte positions, and computes a public
 * key's ID with SHA-1. KeyBlockReader is fed line by line: the begin marker creates a fresh
 * digest, the next line is passed over, later lines are decoded into the digest, and the checksum
 * line or end() turns it into the key ID. keyBlockID feeds the same KeyIdDigest with bytes already
 * decoded, so both ways share one rule.
 */
#include "journal/values.h"

#include <climits>
#include <vector>

#include "codec/base64.h"
#include "codec/hex.h"
#include "journal/lines.h"
#include "platform/digest.h"

namespace journal {

namespace {

// Nineteen label bytes and the blank after them.
constexpr size_t kZLabelNumberAt = 20;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

// Leading decimal digits from pos, saturated at INT_MAX instead of overflowing.
int leadingDigits(std::string_view s, size_t pos) {
  long long v = 0;
  for (; pos < s.size() && isDigit(s[pos]); ++pos) {
    v = v * 10 + (s[pos] - '0');
    // Checked after each digit, so v is at most INT_MAX before the next step, and ten times that
    // plus 9 fits a long long.
    if (v > INT_MAX) return INT_MAX;
  }
  return static_cast<int>(v);
}

}  // namespace

bool isZLabelLine(std::string_view line) {
  line = trimRight(line);
  return line.starts_with(kZLabel852) || line.starts_with(kZLabel1250);
}

int zLabelNumber(std::string_view line) {
  if (line.size() <= kZLabelNumberAt) return 0;
  std::string_view s = line.substr(kZLabelNumberAt);
  size_t pos = leadingSpace(s);
  bool negative = false;
  if (pos < s.size() && (s[pos] == '+' || s[pos] == '-')) negative = s[pos++] == '-';
  int v = leadingDigits(s, pos);
  return negative ? -v : v;
}

bool dkpOfLine(std::string_view line, std::string* dkp) {
  std::string_view lead = line.substr(leadingSpace(line));
  if (!lead.starts_with(kDkpPrefix)) return false;
  *dkp = lead.substr(kDkpPrefix.size());
  return true;
}

namespace {

// SHA-1 of a key block's bytes, and the key ID the cross-check makes of it.
struct KeyIdDigest {
  void add(const unsigned char* bytes, size_t len) {
    if (len > 0) sha.update(bytes, len);
  }
  // One base64 line of a key block, decoded on its own.
  void add(std::string_view raw) {
    if (raw.ends_with('\n')) raw.remove_suffix(1);
    if (raw.ends_with('\r')) raw.remove_suffix(1);
    std::string text(raw);  // the decoder reads up to a NUL
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 4);
    int n = b64dec(text.c_str(), bytes.data(), bytes.size());
    if (n > 0) add(bytes.data(), static_cast<size_t>(n));
  }
  std::string keyID() {
    unsigned char md[platform::kSha1Size];
    if (!sha.value(md)) return {};
    // SHA-1 gives 20 bytes, so the last eight start at offset 12.
    return hexString(md + 12, 8, HexCase::Upper);
  }
  platform::Sha1 sha;
};

}  // namespace

struct KeyBlockReader::Digest : KeyIdDigest {};

std::string keyBlockID(const unsigned char* bytes, size_t len) {
  KeyIdDigest digest;
  digest.add(bytes, len);
  return digest.keyID();
}

KeyBlockReader::KeyBlockReader() = default;
// Defined here because unique_ptr can delete a Digest only where the type is complete, and the
// header merely declares it.
KeyBlockReader::~KeyBlockReader() = default;

bool KeyBlockReader::add(std::string_view trimmed, std::string_view raw, std::string* keyID) {
  switch (state_) {
    case kBlank:  // the armor's blank line
      state_ = kData;
      return true;
    case kData:
      // Base64 data cannot start with "=", so this is the checksum line. The state returns to
      // kNone, and the end marker after it no longer counts as part of the block.
      if (trimmed.starts_with('=')) {
        *keyID = digest_->keyID();
        state_ = kNone;
      } else {
        digest_->add(raw);
      }
      return true;
    case kNone:
      break;
  }
  if (trimmed != kKeyBegin) return false;
  digest_ = std::make_unique<Digest>();
  state_ = kBlank;
  return true;
}

void KeyBlockReader::end(std::string* keyID) {
  // A block that stops before its data state leaves *keyID untouched.
  if (state_ == kData) *keyID = digest_->keyID();
  state_ = kNone;
}

}  // namespace journal
