#include "eprom/fiscalkey.h"

#include <openssl/evp.h>

#include <cstring>
#include <ctime>

#include "codec/armor.h"
#include "codec/base64.h"
#include "codec/cell.h"
#include "codec/cellio.h"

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

void printCreated(const unsigned char* pkg, FILE* out) {
  time_t created = static_cast<time_t>(uint32_t{pkg[4]} << 24 | uint32_t{pkg[5]} << 16 |
                                       uint32_t{pkg[6]} << 8 | pkg[7]);
  std::tm tm{};
  localtime_r(&created, &tm);
  char when[64];
  std::strftime(when, sizeof when, "%Y.%m.%d %H:%M:%S", &tm);
  std::fprintf(out, "Created: %s %s\n", when, tm.tm_isdst > 0 ? "CEST" : "CET");
}

}  // namespace

int keyFingerprint(const unsigned char* pkg, size_t len,
                   unsigned char fingerprint[KEY_FINGERPRINT_SIZE]) {
  size_t keyEnd = keyPacketSize(pkg, len);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned digestLen = 0;
  if (keyEnd == 0 || !EVP_Digest(pkg, keyEnd, digest, &digestLen, EVP_sha1(), nullptr) ||
      digestLen != KEY_FINGERPRINT_SIZE)
    return 1;
  std::memcpy(fingerprint, digest, KEY_FINGERPRINT_SIZE);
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
    printCreated(pkg, out);
    std::fprintf(out, "UID: %.*s\n", static_cast<int>(uid.size()), uid.data());
    std::fputs("Key:", out);
    for (int k = 0; k < 10; k += 2) std::fprintf(out, " %02X%02X", digest[k], digest[k + 1]);
    std::fputs("\n    ", out);
    for (int k = 10; k < 20; k += 2) std::fprintf(out, " %02X%02X", digest[k], digest[k + 1]);
    std::fputs("\n\n", out);
    printKey(pkg, len, out);
  } else if (format == KF_KEYID) {
    std::fputs("KEYID:", out);
    for (int k = 12; k < 20; ++k) std::fprintf(out, "%02X", digest[k]);
    std::fputs("\n", out);
  }
  return 0;
}

void printKey(const unsigned char* keyPackage, size_t len, FILE* out) {
  std::fputs("-----BEGIN PGP PUBLIC KEY BLOCK-----\n\n", out);
  char text[4096];
  int n = b64enc(keyPackage, len, text, sizeof text);
  for (int at = 0; at < n; at += 32)
    std::fprintf(out, "%.*s\n", n - at < 32 ? n - at : 32, text + at);
  std::fprintf(out, "%s\n-----END PGP PUBLIC KEY BLOCK-----\n",
               armorChecksum(keyPackage, len).c_str());
}
