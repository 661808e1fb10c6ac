// The printer's signing key and the OpenPGP packets it writes: a version 4 DSA key
// (1024/160) with SHA-1 signatures, built on OpenSSL's big numbers so that the key and
// every signature follow from the seed alone.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kuv {

using Bytes = std::vector<unsigned char>;

struct DsaKey {
  Bytes p, q, g, y, x;   // big-endian magnitudes
  uint32_t created = 0;  // key creation time, seconds since 1970
};

// Makes the key of the printer with this seed. Returns 0, or -1 when OpenSSL fails.
int makeDsaKey(uint64_t seed, uint32_t created, DsaKey* key);

// The private key file: one "name=hex" line per number.
std::string keyFileText(const DsaKey& key);
int parseKeyFile(std::string_view text, DsaKey* key);

Bytes publicKeyPacket(const DsaKey& key);  // tag 0x99, two-octet length
std::array<unsigned char, 20> fingerprint(const DsaKey& key);
Bytes userIdPacket(std::string_view uid);
// Positive certification of uid by the key itself.
int selfSignature(const DsaKey& key, std::string_view uid, Bytes* packet);
// Canonical text signature (type 0x01) over text already in canonical form.
int textSignature(const DsaKey& key, std::string_view text, uint32_t when, Bytes* packet);

// The armor checksum line ("=" and four characters).
std::string armorChecksum(const Bytes& data);

}  // namespace kuv
