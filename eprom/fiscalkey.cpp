#include "eprom/fiscalkey.h"

#include <cstring>
#include <ctime>
#include <span>

#include "codec/cell.h"
#include "codec/cellio.h"
#include "journal/writer.h"
#include "platform/digest.h"
#include "platform/wallclock.h"

int assembleKey(FILE* fp, unsigned char* keyPackage, size_t* packageLen, char* msg,
                size_t msgSize) {
  size_t len = 0;
  for (int addr = CELL_KEY_FIRST; addr <= CELL_KEY_LAST; ++addr) {
    cell_t cell;
    if (!readCell(fp, addr, &cell)) {
      std::snprintf(msg, msgSize, "Cannot read key package cell %d\n", addr);
      return 1;
    }
    unsigned n = getWord(cell.pubkey.length);
    if (n > PUBKEY_DATA_SIZE) {
      std::snprintf(msg, msgSize, "Damaged key package: cell %d holds %u bytes\n", addr, n);
      return 1;
    }
    std::memcpy(keyPackage + len, cell.pubkey.data, n);  // 8 * 110 < KEY_PACKAGE_SIZE
    len += n;
    if (cell.pubkey.number == cell.pubkey.count) break;
  }
  *packageLen = len;
  return 0;
}

namespace {

// Returns the length of the key packet with its three header bytes, or 0 when the
// package cannot hold it.
size_t keyPacketSize(const unsigned char* pkg, size_t len) {
  if (len < 3) return 0;
  size_t total = (size_t{pkg[1]} << 8 | pkg[2]) + 3;
  return total <= len ? total : 0;
}

// The key's creation time (package bytes 4-7) on the local clock; CEST by its daylight
// saving flag alone, whatever the machine's time zone.
journal::Stamp createdStamp(const unsigned char* pkg) {
  time_t created = static_cast<time_t>(uint32_t{pkg[4]} << 24 | uint32_t{pkg[5]} << 16 |
                                       uint32_t{pkg[6]} << 8 | pkg[7]);
  std::tm tm{};
  platform::localTime(created, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,     tm.tm_hour,
          tm.tm_min,         tm.tm_sec,     tm.tm_isdst > 0};
}

// The key export's armored block is cut into lines of 32 characters.
constexpr size_t kExportArmorWidth = 32;

// Each line as a C string: a user ID with a NUL in it ends there, as it always did.
void printLines(const std::vector<std::string>& lines, FILE* out) {
  for (const auto& l : lines) std::fprintf(out, "%s\n", l.c_str());
}

}  // namespace

int keyFingerprint(const unsigned char* pkg, size_t len,
                   unsigned char fingerprint[KEY_FINGERPRINT_SIZE]) {
  size_t keyEnd = keyPacketSize(pkg, len);
  static_assert(KEY_FINGERPRINT_SIZE == platform::kSha1Size);
  if (keyEnd == 0 || !platform::sha1(pkg, keyEnd, fingerprint)) return 1;
  return 0;
}

bool keyUserId(const unsigned char* pkg, size_t len, std::string_view* uid) {
  // The creation time sits in the key packet body, the user ID packet right after it.
  size_t keyEnd = keyPacketSize(pkg, len);
  if (keyEnd < 8 || keyEnd + 2 > len || keyEnd + 2 + pkg[keyEnd + 1] > len) return false;
  *uid = std::string_view(reinterpret_cast<const char*>(pkg + keyEnd + 2), pkg[keyEnd + 1]);
  return true;
}

int dumpkey(FILE* fp, int format, FILE* out) {
  unsigned char pkg[KEY_PACKAGE_SIZE];
  size_t len = 0;
  char msg[128];
  if (assembleKey(fp, pkg, &len, msg, sizeof msg) != 0) {
    std::fputs(msg, out);
    return 1;
  }
  unsigned char digest[KEY_FINGERPRINT_SIZE];
  if (keyPacketSize(pkg, len) == 0) {
    std::fprintf(out, "Damaged key package: key packet does not fit its %zu bytes\n", len);
    return 1;
  }
  if (keyFingerprint(pkg, len, digest) != 0) {
    std::fputs("Cannot compute the key fingerprint\n", out);
    return 1;
  }

  if (format == KF_ARMORED) {
    std::string_view uid;
    if (!keyUserId(pkg, len, &uid)) {
      std::fputs("Damaged key package: no user ID packet after the key\n", out);
      return 1;
    }
    printLines(journal::keyEntry(createdStamp(pkg), uid, std::span(digest), std::span(pkg, len),
                                 kExportArmorWidth),
               out);
  } else if (format == KF_KEYID) {
    std::fputs("KEYID:", out);
    for (int k = 12; k < 20; ++k) std::fprintf(out, "%02X", digest[k]);
    std::fputs("\n", out);
  }
  return 0;
}

void printKey(const unsigned char* keyPackage, size_t len, FILE* out) {
  printLines(journal::publicKeyBlock(std::span(keyPackage, len), kExportArmorWidth), out);
}
