/*
 * Checks clear-signed messages against one loaded key and keeps the engine's diagnostics off
 * standard error. Verifier::load must succeed before verify is called, as it creates the RNP
 * context and stores the fingerprint that signatures are compared with. Both verify overloads
 * describe their input as a Source, which RNP pulls through readSource while verifySource runs the
 * operation and reduces its outcome to a SignatureResult. Separately, EngineNoise diverts standard
 * error for its lifetime and, when destroyed, passes on what withoutEngineNoise keeps.
 */
#include "audit/signature.h"

#include <rnp/rnp.h>
#include <rnp/rnp_err.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include "journal/lines.h"

namespace audit {

namespace {

// RNP's own strings, freed with rnp_buffer_destroy.
struct RnpText {
  // Filled by RNP through its address. Use one object per call: a second fill would lose the first
  // string.
  char* p = nullptr;
  ~RnpText() { rnp_buffer_destroy(p); }
  std::string str() const { return p ? p : ""; }
};

struct InputCloser {
  void operator()(rnp_input_st* in) const { rnp_input_destroy(in); }
};
struct OutputCloser {
  void operator()(rnp_output_st* out) const { rnp_output_destroy(out); }
};
struct VerifyCloser {
  void operator()(rnp_op_verify_st* op) const { rnp_op_verify_destroy(op); }
};
struct KeyCloser {
  void operator()(rnp_key_handle_st* key) const { rnp_key_handle_destroy(key); }
};

// The message as RNP pulls it: from the stream, never past the limit, or from memory;
// then the tail.
struct Source {
  // Null when the message is held in memory.
  std::FILE* in;
  long long left;  // -1: no limit
  std::string_view held;
  std::string_view tail;
};

// RNP calls this repeatedly; true with *read at 0 means the end of the message, false means a read
// error.
bool readSource(void* ctx, void* buf, size_t len, size_t* read) {
  auto* s = static_cast<Source*>(ctx);
  size_t n = 0;
  if (s->in) {
    size_t want = len;
    // With 100 bytes left and a buffer of 4096, only 100 are asked for. left then falls to 0, and
    // the next call reads nothing and moves on to the tail.
    if (s->left >= 0 && static_cast<long long>(want) > s->left) want = static_cast<size_t>(s->left);
    n = want ? std::fread(buf, 1, want, s->in) : 0;
    if (s->left >= 0) s->left -= static_cast<long long>(n);
  } else {
    n = std::min(len, s->held.size());
    std::memcpy(buf, s->held.data(), n);
    s->held.remove_prefix(n);
  }
  // The tail starts only in a call where the message itself gave nothing, so it can't get ahead of
  // message bytes.
  if (n == 0 && !s->tail.empty()) {
    n = std::min(len, s->tail.size());
    std::memcpy(buf, s->tail.data(), n);
    s->tail.remove_prefix(n);
  }
  *read = n;
  // fread returns 0 at the end and on failure alike; ferror tells them apart, so that a failed
  // read isn't taken for the end of the message.
  return !s->in || !std::ferror(s->in);
}

// The stream belongs to the caller and the Source lives on its stack, so there is nothing to
// release.
void closeSource(void*) {}

// The engine on one message, with the key of `fingerprint` loaded in ffi.
SignatureResult verifySource(rnp_ffi_t ffi, const std::string& fingerprint, Source* source) {
  SignatureResult r;
  rnp_input_t input = nullptr;
  rnp_output_t output = nullptr;
  rnp_op_verify_t op = nullptr;
  if (rnp_input_from_callback(&input, readSource, closeSource, source) != RNP_SUCCESS) {
    r.error = "cannot read";
    return r;
  }
  std::unique_ptr<rnp_input_st, InputCloser> inputGuard(input);
  // The verified text is discarded, as only the verdict is wanted.
  if (rnp_output_to_null(&output) != RNP_SUCCESS) {
    r.error = "no output";
    return r;
  }
  std::unique_ptr<rnp_output_st, OutputCloser> outputGuard(output);
  if (rnp_op_verify_create(&op, ffi, input, output) != RNP_SUCCESS) {
    r.error = "cannot start";
    return r;
  }
  // Declared last, so it is destroyed first, before the output and input it works on.
  std::unique_ptr<rnp_op_verify_st, VerifyCloser> opGuard(op);
  // The result is kept rather than returned on failure, because the signature's details are still
  // wanted for the report.
  rnp_result_t executed = rnp_op_verify_execute(op);
  size_t count = 0;
  rnp_op_verify_get_signature_count(op, &count);
  r.count = static_cast<int>(count);
  // Without a signature to ask, the outcome of the whole operation stands in for its status.
  rnp_result_t status = executed;
  if (count > 0) {
    rnp_op_verify_signature_t sig = nullptr;
    rnp_op_verify_get_signature_at(op, 0, &sig);
    status = rnp_op_verify_signature_get_status(sig);
    uint32_t expires = 0;
    rnp_op_verify_signature_get_times(sig, &r.created, &expires);
    RnpText hash;
    if (rnp_op_verify_signature_get_hash(sig, &hash.p) == RNP_SUCCESS) r.hash = hash.str();
    rnp_key_handle_t handle = nullptr;
    if (rnp_op_verify_signature_get_key(sig, &handle) == RNP_SUCCESS && handle) {
      std::unique_ptr<rnp_key_handle_st, KeyCloser> key(handle);
      RnpText fp;
      // Compared even when the signature doesn't hold, so a bad signature by the right key can be
      // told from one by another key.
      r.byKey = rnp_key_get_fprint(handle, &fp.p) == RNP_SUCCESS && fp.str() == fingerprint;
    }
  }
  r.good = executed == RNP_SUCCESS && count == 1 && status == RNP_SUCCESS && r.byKey;
  if (!r.good) {
    // The signature's own status is more specific than the overall result and goes first. If one
    // signature is valid and the run succeeded, the key is what differs.
    rnp_result_t reason = status != RNP_SUCCESS ? status : executed;
    r.error = count > 1               ? std::to_string(count) + " signatures"
              : reason != RNP_SUCCESS ? rnp_result_to_string(reason)
                                      : "not made by the fiscal memory's key";
  }
  return r;
}

}  // namespace

Verifier::~Verifier() {
  if (ffi_) rnp_ffi_destroy(ffi_);
}

int Verifier::load(const unsigned char* package, size_t len, bool legacyPolicy,
                   std::string* error) {
  if (rnp_ffi_create(&ffi_, "GPG", "GPG") != RNP_SUCCESS) {
    *error = "the OpenPGP library cannot start";
    return 1;
  }
  // Rules must stand before the key is loaded: RNP keeps the verdict on its self-signature.
  if (legacyPolicy &&
      rnp_add_security_rule(ffi_, RNP_FEATURE_HASH_ALG, "SHA1", RNP_SECURITY_OVERRIDE, 0,
                            RNP_SECURITY_DEFAULT) != RNP_SUCCESS) {
    *error = "the OpenPGP library refuses the legacy SHA-1 rule";
    return 1;
  }
  rnp_input_t in = nullptr;
  // The last argument tells RNP not to copy, so the package must stay in place until the import
  // below is done.
  if (rnp_input_from_memory(&in, package, len, false) != RNP_SUCCESS) {
    *error = "the key package cannot be read";
    return 1;
  }
  std::unique_ptr<rnp_input_st, InputCloser> input(in);
  RnpText imported;
  rnp_result_t rc = rnp_import_keys(ffi_, in, RNP_LOAD_SAVE_PUBLIC_KEYS, &imported.p);
  if (rc != RNP_SUCCESS) {
    *error = std::string("the key package holds no key the OpenPGP library accepts (") +
             rnp_result_to_string(rc) + ")";
    return 1;
  }
  rnp_key_handle_t handle = nullptr;
  size_t keys = 0;
  rnp_get_public_key_count(ffi_, &keys);
  rnp_identifier_iterator_t it = nullptr;
  // The iterator owns this string, so the key is located before the iterator is destroyed.
  const char* grip = nullptr;
  if (keys != 1 || rnp_identifier_iterator_create(ffi_, &it, "fingerprint") != RNP_SUCCESS ||
      rnp_identifier_iterator_next(it, &grip) != RNP_SUCCESS || !grip ||
      rnp_locate_key(ffi_, "fingerprint", grip, &handle) != RNP_SUCCESS || !handle) {
    rnp_identifier_iterator_destroy(it);
    *error = "the key package must hold exactly one key";
    return 1;
  }
  rnp_identifier_iterator_destroy(it);
  std::unique_ptr<rnp_key_handle_st, KeyCloser> key(handle);
  RnpText fp, alg;
  uint32_t bits = 0;
  if (rnp_key_get_fprint(handle, &fp.p) != RNP_SUCCESS ||
      rnp_key_get_alg(handle, &alg.p) != RNP_SUCCESS ||
      rnp_key_get_bits(handle, &bits) != RNP_SUCCESS) {
    *error = "the key cannot be read";
    return 1;
  }
  // Set only after every step has succeeded; after a failed load both strings are still empty. DSA
  // with 1024 bits gives "DSA-1024".
  fingerprint_ = fp.str();
  algorithm_ = alg.str() + "-" + std::to_string(bits);
  return 0;
}

// Reads from the stream's current position and neither rewinds nor closes it.
SignatureResult Verifier::verify(std::FILE* in, long long limit, std::string_view tail) {
  Source source{in, limit, {}, tail};
  return verifySource(ffi_, fingerprint_, &source);
}

// The views are not copied, so message and tail must stay valid until the call returns.
SignatureResult Verifier::verify(std::string_view message, std::string_view tail) {
  Source source{nullptr, -1, message, tail};
  return verifySource(ffi_, fingerprint_, &source);
}

std::string engineVersion() {
  return std::string("RNP ") + rnp_version_string();
}

namespace {

// Where the engine's prefix "[function() ./src/file:line] " starts in `line`, from `from`.
size_t enginePrefix(std::string_view line, size_t from, size_t* end) {
  // A bracket counts only if "() ./src/" comes before the "] " that closes it; otherwise the
  // search goes on at the next one. *end is set only on a match, to the first character after the
  // prefix.
  for (size_t at = line.find('[', from); at != std::string_view::npos;
       at = line.find('[', at + 1)) {
    size_t close = line.find("] ", at);
    size_t src = line.find("() ./src/", at);
    if (close != std::string_view::npos && src != std::string_view::npos && src < close) {
      *end = close + 2;
      return at;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string withoutEngineNoise(std::string_view captured) {
  // The set below holds views into these strings, so they must stay unchanged until the end.
  const std::vector<std::string> lines = journal::splitLines(captured);
  // The engine's messages: what follows its prefixes on the lines that hold them.
  std::set<std::string_view> messages;
  std::vector<bool> engine(lines.size(), false);
  // All messages are gathered before any line is dropped, because a stray message may stand above
  // the line with its prefix.
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    size_t end = 0;
    for (size_t at = enginePrefix(line, 0, &end); at != std::string_view::npos;
         at = enginePrefix(line, end, &end)) {
      engine[i] = true;
      // A message ends where the next prefix on the line begins. Two prefixes in a row give an
      // empty message for the first, which is not kept.
      size_t next = 0, following = enginePrefix(line, end, &next);
      std::string_view message = line.substr(
          end, following == std::string_view::npos ? std::string_view::npos : following - end);
      if (!message.empty()) messages.insert(message);
    }
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    // A stray message must match the whole line; a line that merely contains it is kept.
    if (engine[i] || lines[i].empty() || messages.count(std::string_view(lines[i]))) continue;
    out.append(lines[i]).append("\n");
  }
  return out;
}

EngineNoise::EngineNoise() {
  // Text buffered before the diversion must still reach the real standard error.
  std::fflush(stderr);
  scratch_ = std::tmpfile();
  // If there is no scratch file or no duplicate, saved_ stays -1 and standard error is left as it
  // is. The diversion acts on the descriptor, so it covers every thread of the process.
  saved_ = scratch_ ? dup(STDERR_FILENO) : -1;
  if (saved_ >= 0 && dup2(fileno(scratch_), STDERR_FILENO) < 0) {
    close(saved_);
    saved_ = -1;
  }
}

EngineNoise::~EngineNoise() {
  if (saved_ >= 0) {
    // Flushed while the descriptor still points to the scratch file, so that buffered text gets
    // filtered too. The descriptor is restored before the filtered text is written, or that text
    // would land in the scratch file.
    std::fflush(stderr);
    dup2(saved_, STDERR_FILENO);
    close(saved_);
    std::string captured;
    // The writes left the file position at the end.
    std::rewind(scratch_);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, scratch_)) > 0;) captured.append(buf, n);
    std::fputs(withoutEngineNoise(captured).c_str(), stderr);
  }
  if (scratch_) std::fclose(scratch_);
}

}  // namespace audit
