/*
 * Makes a DSA key from a seed and writes it, and signatures by it, as OpenPGP packets.
 * makeDsaKey() fills the DsaKey that the other functions read; both signature calls build the
 * bytes to hash and pass them to signaturePacket(), which adds the trailer, hashes the whole and
 * has dsaSign() sign the digest. Numbers are kept as big-endian byte strings and become OpenSSL
 * integers for the arithmetic. Randomness comes from Drbg alone, so the number and order of draws
 * decide the result.
 */
#include "gateway/openpgp.h"

#include <openssl/bn.h>
#include <openssl/evp.h>

#include <memory>

#include "codec/armor.h"
#include "codec/hex.h"
#include "gateway/drbg.h"

namespace kuv {
namespace {

// BN_clear_free wipes the number before freeing it, which matters for x and k.
struct BnFree {
  void operator()(BIGNUM* b) const { BN_clear_free(b); }
};
struct CtxFree {
  void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using BnCtx = std::unique_ptr<BN_CTX, CtxFree>;

Bn newBn() {
  return Bn(BN_new());
}
Bn fromBytes(const Bytes& b) {
  return Bn(BN_bin2bn(b.data(), static_cast<int>(b.size()), nullptr));
}
Bytes toBytes(const BIGNUM* b) {
  Bytes out(static_cast<size_t>(BN_num_bytes(b)));
  BN_bn2bin(b, out.data());
  return out;
}

// bits must be a multiple of 8, since whole bytes are drawn.
Bn randomBits(Drbg& rng, int bits) {
  Bytes raw(static_cast<size_t>(bits / 8));
  rng.fill(raw);
  raw[0] |= 0x80;  // full length
  return fromBytes(raw);
}

void put16(Bytes& out, size_t v) {
  out.push_back(static_cast<unsigned char>(v >> 8));
  out.push_back(static_cast<unsigned char>(v));
}
void put32(Bytes& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<unsigned char>(v >> s));
}
// Writes the bit length, then the magnitude without leading zero bytes. For 00 01 FF the zero is
// skipped and bits is 8 + 1 = 9, so the output is 00 09 01 FF; an empty or all-zero value gives
// just 00 00.
void putMpi(Bytes& out, const Bytes& mag) {
  size_t i = 0;
  while (i < mag.size() && mag[i] == 0) ++i;
  size_t bits = 0;
  if (i < mag.size()) {
    bits = (mag.size() - i - 1) * 8;
    for (unsigned char top = mag[i]; top; top >>= 1) ++bits;
  }
  put16(out, bits);
  out.insert(out.end(), mag.begin() + static_cast<long>(i), mag.end());
}

Bytes publicKeyBody(const DsaKey& key) {
  Bytes body{4};
  put32(body, key.created);
  body.push_back(17);  // DSA
  putMpi(body, key.p);
  putMpi(body, key.q);
  putMpi(body, key.g);
  putMpi(body, key.y);
  return body;
}

Bytes sha1(const Bytes& data) {
  Bytes md(20);
  unsigned int len = 0;
  EVP_Digest(data.data(), data.size(), md.data(), &len, EVP_sha1(), nullptr);
  return md;
}

// DSA over a 20-byte digest; k comes from the private key and the digest, so signing
// the same text twice gives the same signature.
int dsaSign(const DsaKey& key, const Bytes& digest, Bytes* r, Bytes* s) {
  BnCtx ctx(BN_CTX_new());
  Bn p = fromBytes(key.p), q = fromBytes(key.q), g = fromBytes(key.g), x = fromBytes(key.x);
  Bn h = fromBytes(digest), k = newBn(), rr = newBn(), ss = newBn(), kinv = newBn(), t = newBn();
  if (!ctx || !p || !q || !g || !x || !h || !k || !rr || !ss || !kinv || !t) return -1;
  std::string label(reinterpret_cast<const char*>(key.x.data()), key.x.size());
  label.append(reinterpret_cast<const char*>(digest.data()), digest.size());
  // The seed is fixed because the label carries all that varies. The digest has to be in it: two
  // different digests signed with the same k would give x away.
  Drbg rng(0, label);
  for (int tries = 0; tries < 100; ++tries) {
    Bytes raw(32);
    rng.fill(raw);
    if (!BN_bin2bn(raw.data(), 32, k.get()) || !BN_mod(k.get(), k.get(), q.get(), ctx.get()))
      return -1;
    if (BN_is_zero(k.get())) continue;
    if (!BN_mod_exp(rr.get(), g.get(), k.get(), p.get(), ctx.get()) ||
        !BN_mod(rr.get(), rr.get(), q.get(), ctx.get()))
      return -1;
    // A signature with r or s equal to zero is not valid, so the next k is drawn from the same
    // stream.
    if (BN_is_zero(rr.get())) continue;
    // s = k^-1 * (h + x * r) mod q; t holds the bracket.
    if (!BN_mod_inverse(kinv.get(), k.get(), q.get(), ctx.get()) ||
        !BN_mod_mul(t.get(), x.get(), rr.get(), q.get(), ctx.get()) ||
        !BN_mod_add(t.get(), t.get(), h.get(), q.get(), ctx.get()) ||
        !BN_mod_mul(ss.get(), kinv.get(), t.get(), q.get(), ctx.get()))
      return -1;
    if (BN_is_zero(ss.get())) continue;
    *r = toBytes(rr.get());
    *s = toBytes(ss.get());
    return 0;
  }
  return -1;
}

// A version 4 signature packet: hashed part = creation time (+ extra), unhashed = issuer.
int signaturePacket(const DsaKey& key, unsigned char type, const Bytes& hashedPrefix, uint32_t when,
                    const Bytes& extraHashed, Bytes* packet) {
  // A subpacket's length counts its type byte: 5 is the type and four bytes of time.
  Bytes hashed{5, 2};
  put32(hashed, when);
  hashed.insert(hashed.end(), extraHashed.begin(), extraHashed.end());
  Bytes head{4, type, 17, 2};  // v4, type, DSA, SHA-1
  put16(head, hashed.size());
  head.insert(head.end(), hashed.begin(), hashed.end());

  Bytes toHash = hashedPrefix;
  toHash.insert(toHash.end(), head.begin(), head.end());
  toHash.push_back(4);
  toHash.push_back(0xFF);
  // The count covers head alone, not the prefix or this trailer: 4 + 2 + 6 = 12 bytes for a text
  // signature, 15 for a self-signature with its key flags.
  put32(toHash, static_cast<uint32_t>(head.size()));
  Bytes digest = sha1(toHash);

  Bytes r, s;
  if (dsaSign(key, digest, &r, &s) != 0) return -1;
  auto fp = fingerprint(key);
  Bytes body = head;
  put16(body, 10);
  body.push_back(9);
  body.push_back(16);  // issuer
  // The key ID is the last 8 of the fingerprint's 20 bytes; with the length and type bytes it
  // makes up the 10 announced above.
  body.insert(body.end(), fp.begin() + 12, fp.end());
  // The first two digest bytes let a reader notice a mismatch before doing the DSA arithmetic.
  body.push_back(digest[0]);
  body.push_back(digest[1]);
  putMpi(body, r);
  putMpi(body, s);

  packet->clear();
  // The tag's low bits give the width of the length field: one byte after 0x88, two after 0x89.
  if (body.size() < 256) {
    packet->push_back(0x88);
    packet->push_back(static_cast<unsigned char>(body.size()));
  } else {
    packet->push_back(0x89);
    put16(*packet, body.size());
  }
  packet->insert(packet->end(), body.begin(), body.end());
  return 0;
}

std::string hexOf(const Bytes& b) {
  return hexString(b.data(), b.size(), HexCase::Lower);
}

}  // namespace

// One stream supplies q, p and x in that order, so adding, dropping or moving a draw gives a seed
// another key. created has no part in the numbers but does change the fingerprint. *key is written
// at the very end, so a failure leaves it as it was.
int makeDsaKey(uint64_t seed, uint32_t created, DsaKey* key) {
  Drbg rng(seed, "dsa-key");
  BnCtx ctx(BN_CTX_new());
  Bn q, p = newBn(), q2 = newBn(), c = newBn(), e = newBn(), h = newBn(), g = newBn();
  Bn pm1 = newBn(), x, y = newBn();
  if (!ctx || !p || !q2 || !c || !e || !h || !g || !pm1 || !y) return -1;
  for (;;) {
    q = randomBits(rng, 160);
    // The low bit makes the candidate odd; an even one could never be prime here.
    if (!q || !BN_set_bit(q.get(), 0)) return -1;
    int prime = BN_check_prime(q.get(), ctx.get(), nullptr);
    if (prime < 0) return -1;
    if (prime) break;
  }
  if (!BN_lshift1(q2.get(), q.get())) return -1;
  for (;;) {
    // p = X - (X mod 2q) + 1 is 1 modulo 2q, so q divides p - 1.
    Bn xx = randomBits(rng, 1024);
    // With q = 11 and X = 100, c is 100 mod 22 = 12 and p is 89; 11 divides 88.
    if (!xx || !BN_mod(c.get(), xx.get(), q2.get(), ctx.get()) ||
        !BN_sub(p.get(), xx.get(), c.get()) || !BN_add_word(p.get(), 1))
      return -1;
    // The subtraction can take p below 2^1023, which would make it a bit short.
    if (BN_num_bits(p.get()) != 1024) continue;
    int prime = BN_check_prime(p.get(), ctx.get(), nullptr);
    if (prime < 0) return -1;
    if (prime) break;
  }
  if (!BN_sub(pm1.get(), p.get(), BN_value_one()) ||
      !BN_div(e.get(), nullptr, pm1.get(), q.get(), ctx.get()))
    return -1;
  // h^((p-1)/q) has order q unless it is 1. For p = 89 and q = 11, e is 8 and h = 2 gives 256 mod
  // 89 = 78, which is taken.
  for (BN_ULONG w = 2;; ++w) {
    if (!BN_set_word(h.get(), w) || !BN_mod_exp(g.get(), h.get(), e.get(), p.get(), ctx.get()))
      return -1;
    if (!BN_is_one(g.get())) break;
  }
  for (;;) {
    // Drawing 32 bytes for a 20-byte q keeps the remainders nearly evenly spread.
    Bytes raw(32);
    rng.fill(raw);
    x = fromBytes(raw);
    if (!x || !BN_mod(x.get(), x.get(), q.get(), ctx.get())) return -1;
    if (!BN_is_zero(x.get())) break;
  }
  if (!BN_mod_exp(y.get(), g.get(), x.get(), p.get(), ctx.get())) return -1;
  key->p = toBytes(p.get());
  key->q = toBytes(q.get());
  key->g = toBytes(g.get());
  key->y = toBytes(y.get());
  key->x = toBytes(x.get());
  key->created = created;
  return 0;
}

std::string keyFileText(const DsaKey& key) {
  return "created=" + std::to_string(key.created) + "\np=" + hexOf(key.p) + "\nq=" + hexOf(key.q) +
         "\ng=" + hexOf(key.g) + "\ny=" + hexOf(key.y) + "\nx=" + hexOf(key.x) + "\n";
}

// Reads what keyFileText() writes, with the lines in any order. A line without '=' is skipped, an
// unknown name fails, and a repeated name keeps its last value. On failure *key may be partly
// filled.
int parseKeyFile(std::string_view text, DsaKey* key) {
  *key = DsaKey{};
  bool haveCreated = false;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    std::string_view name = line.substr(0, eq), value = line.substr(eq + 1);
    if (name == "created") {
      uint64_t v = 0;
      // Ten digits are enough for 4294967295 and cannot overflow the 64-bit v; the 32-bit limit is
      // checked after the loop.
      if (value.empty() || value.size() > 10) return -1;
      for (char ch : value) {
        if (ch < '0' || ch > '9') return -1;
        v = v * 10 + static_cast<uint64_t>(ch - '0');
      }
      if (v > 0xFFFFFFFFu) return -1;
      key->created = static_cast<uint32_t>(v);
      haveCreated = true;
      continue;
    }
    Bytes* dst = name == "p"   ? &key->p
                 : name == "q" ? &key->q
                 : name == "g" ? &key->g
                 : name == "y" ? &key->y
                 : name == "x" ? &key->x
                               : nullptr;
    if (!dst || value.size() % 2 || value.size() > 512) return -1;
    dst->clear();
    for (size_t i = 0; i < value.size(); i += 2) {
      int hi = hexDigit(value[i]), lo = hexDigit(value[i + 1]);
      if (hi < 0 || lo < 0) return -1;
      dst->push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
  }
  bool complete = haveCreated && !key->p.empty() && !key->q.empty() && !key->g.empty() &&
                  !key->y.empty() && !key->x.empty();
  return complete ? 0 : -1;
}

Bytes publicKeyPacket(const DsaKey& key) {
  Bytes body = publicKeyBody(key);
  Bytes packet{0x99};
  put16(packet, body.size());
  packet.insert(packet.end(), body.begin(), body.end());
  return packet;
}

// The hash covers the 0x99 tag and the length as well as the body, so a change in
// publicKeyPacket() changes the fingerprint and the issuer in every signature.
std::array<unsigned char, 20> fingerprint(const DsaKey& key) {
  Bytes digest = sha1(publicKeyPacket(key));
  std::array<unsigned char, 20> fp{};
  std::copy(digest.begin(), digest.end(), fp.begin());
  return fp;
}

Bytes userIdPacket(std::string_view uid) {
  Bytes packet(2 + uid.size());
  packet[0] = 0xB4;
  // The length is a single byte, so uid may have at most 255 bytes.
  packet[1] = static_cast<unsigned char>(uid.size());
  std::copy(uid.begin(), uid.end(), packet.begin() + 2);
  return packet;
}

int selfSignature(const DsaKey& key, std::string_view uid, Bytes* packet) {
  Bytes prefix = publicKeyPacket(key);
  prefix.push_back(0xB4);
  // The certification hashes the user ID behind a four-byte length, unlike the one-byte length of
  // userIdPacket().
  put32(prefix, static_cast<uint32_t>(uid.size()));
  prefix.insert(prefix.end(), uid.begin(), uid.end());
  Bytes extra{2, 27, 0x03};  // key flags: certify and sign
  return signaturePacket(key, 0x13, prefix, key.created, extra, packet);
}

int textSignature(const DsaKey& key, std::string_view text, uint32_t when, Bytes* packet) {
  Bytes prefix(text.begin(), text.end());
  return signaturePacket(key, 0x01, prefix, when, {}, packet);
}

std::string armorChecksum(const Bytes& data) {
  // The leading :: reaches the global function; without it the name would find this one, which
  // takes no pointer and length.
  return ::armorChecksum(data.data(), data.size());
}

}  // namespace kuv
