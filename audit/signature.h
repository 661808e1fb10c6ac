// The OpenPGP signature of a journal's clear-signed message, verified in this process
// with the RNP library against the one key of the fiscal memory.
//
// Policy. The printer signs with DSA-1024 and SHA-1. RNP counts SHA-1 signatures made
// after early 2019 as insecure and refuses them, yet printers in service sign this way
// today. A Verifier holds the fiscal memory's key and nothing else, and with the legacy
// policy it adds one security rule to its own RNP context: SHA-1 is accepted at any date,
// for data and key signatures. What anchors the trust in a journal is not the strength of
// these algorithms alone but its binding to the fiscal memory: the key comes from the
// fiscal memory's key package, and the Z record there keeps the checksum of each
// journal's signature.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

struct rnp_ffi_st;

namespace audit {

// What the engine found in one clear-signed message.
struct SignatureResult {
  int count = 0;         // signatures in the message
  bool byKey = false;    // the first one names the loaded key, whether it holds or not
  bool good = false;     // exactly one, valid, made by the loaded key, the message read whole
  uint32_t created = 0;  // creation time of the first signature, 0 when none
  std::string hash;      // its digest algorithm, as RNP names it ("SHA1")
  std::string error;     // the engine's reason when not good
};

class Verifier {
 public:
  Verifier() = default;
  Verifier(const Verifier&) = delete;
  Verifier& operator=(const Verifier&) = delete;
  ~Verifier();

  // Loads the fiscal memory's key package (OpenPGP packets as stored) into a context of
  // this Verifier's own. Returns 0, or 1 with the reason in *error.
  int load(const unsigned char* package, size_t len, bool legacyPolicy, std::string* error);
  // "DSA-1024": the key's algorithm and size.
  const std::string& algorithm() const { return algorithm_; }
  // 40 upper-case hexadecimal digits.
  const std::string& fingerprint() const { return fingerprint_; }

  // Verifies the clear-signed message that `in` yields, at most `limit` bytes of it
  // (-1: up to the end of the stream), followed by `tail`.
  SignatureResult verify(std::FILE* in, long long limit, std::string_view tail = {});
  // The same for a message held in memory.
  SignatureResult verify(std::string_view message, std::string_view tail = {});

 private:
  rnp_ffi_st* ffi_ = nullptr;
  std::string algorithm_, fingerprint_;
};

// The library's version, for the report.
std::string engineVersion();

// RNP 0.16 prints internal diagnostics ("[signature_validate() ./src/...] wrong lbits") on
// standard error whatever its settings say, each in three writes: the bracketed prefix, the
// message and the line end. While an EngineNoise lives, standard error goes to a scratch
// file; at its end what is not the engine's goes on to standard error.
class EngineNoise {
 public:
  EngineNoise();
  ~EngineNoise();
  EngineNoise(const EngineNoise&) = delete;
  EngineNoise& operator=(const EngineNoise&) = delete;

 private:
  std::FILE* scratch_ = nullptr;
  int saved_ = -1;
};

// `captured` without the engine's diagnostics. Workers verifying at the same time mix the
// three writes of their messages, so a message may stand apart from its prefix, on a line
// of its own: such lines go too, as do the empty lines the mixing leaves.
std::string withoutEngineNoise(std::string_view captured);

}  // namespace audit
