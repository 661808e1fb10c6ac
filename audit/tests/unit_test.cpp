// The audit's own parts in process: the signature policy on signatures of today and of
// the printer's years, the signature engine's noise, journal streams plain and gzip, and
// JSON strings.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <fstream>

#include "audit/jsonwriter.h"
#include "audit/signature.h"
#include "audit/stream.h"
#include "audit/tests/audit_support.h"
#include "eprom/fiscalmemory.h"

namespace {

using namespace audit_support;

// Compresses in memory into a single gzip member, so the stream tests can join, cut and extend
// members at will.
std::string gzipped(const std::string& data) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib write a gzip header and trailer in place of its own
  // format.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  // The whole input goes through one deflate call, which reaches Z_STREAM_END only if the output
  // has room for the worst case; the surplus is cut off afterwards.
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Reference hash as 64 lower-case hex digits, computed with OpenSSL over the whole string; a byte
// of 10 gives 0a, never a lone a.
std::string sha256(const std::string& data) {
  unsigned char md[32];
  unsigned len = 0;
  EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
  std::string hex;
  char buf[3];
  for (unsigned i = 0; i < len; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", md[i]);
    hex += buf;
  }
  return hex;
}

// What one pass over a stream gave. `open` is 0 on success and an errno value on failure, when the
// other members keep their defaults.
struct Read {
  int open = -1;
  std::string text;
  bool damaged = false;
  std::string hash;
};

Read readStream(const fs::path& path, bool gzip) {
  Read r;
  audit::JournalStream s;
  r.open = s.open(path.string(), gzip, true);
  if (r.open != 0) return r;
  char buf[1000];  // smaller than what zlib inflates at once
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, s.file())) > 0) r.text.append(buf, n);
  // Asked only after the loop has read to the end, because a cut trailer or bytes behind the
  // member cannot show earlier.
  r.damaged = s.damaged();
  r.hash = s.sha256();
  return r;
}

TEST(JournalStream, PlainAndGzipAsStoredAndAsText) {
  TempDir dir("audit-stream");
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + "\r\n";
  std::string one = gzipped(text), two = gzipped("second member\n");
  // Ten bytes over the limit, to take the path for files that are not held in memory.
  std::string large(static_cast<size_t>(audit::JournalStream::kHoldLimit) + 10, 'x');
  // The damaged cases leave the text empty because it is not compared: part of it may have been
  // delivered before the damage showed. Cutting 3 bytes leaves 5 of the 8 in the gzip trailer, so
  // the data inflates but its check cannot be completed.
  struct {
    const char* name;
    std::string stored;
    bool gzip;
    std::string text;
    bool damaged;
  } cases[] = {
      {"plain", text, false, text, false},
      {"plain, too large to hold", large, false, large, false},
      {"gzip", one, true, text, false},
      {"two members", one + two, true, text + "second member\n", false},
      {"cut inside the member", one.substr(0, one.size() / 2), true, "", true},
      {"trailer cut off", one.substr(0, one.size() - 3), true, "", true},
      {"bytes after the member", one + "garbage", true, "", true},
      {"empty", "", true, "", true},
      {"no gzip at all", text, true, "", true},
  };
  for (const auto& c : cases) {
    fs::path path = dir.path() / "j.ej";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is read.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.stored;
    Read r = readStream(path, c.gzip);
    ASSERT_EQ(r.open, 0) << c.name;
    EXPECT_EQ(r.damaged, c.damaged) << c.name;
    if (!c.damaged) {
      // Compared as a plain truth value, so that a failure does not print texts of this size.
      EXPECT_TRUE(r.text == c.text) << c.name;
      EXPECT_EQ(r.hash, sha256(c.stored)) << c.name;  // of the bytes as stored
    }
  }
  fs::create_directory(dir.path() / "d.ej");
  EXPECT_EQ(readStream(dir.path() / "d.ej", false).open, EISDIR);
  EXPECT_EQ(readStream(dir.path() / "none.ej", false).open, ENOENT);
}

// The legacy rule is what lets a SHA-1 signature of today stand; one of 2010-2012 needs
// none. Without the rule RNP refuses today's, with the rule it takes both.
TEST(SignaturePolicy, Sha1OfAnyDateOnlyThroughTheLegacyRule) {
  TempDir dir("audit-policy");
  Printer recent = makePrinter(dir.path() / "recent",
                               {"--days", "1", "--seed", "8", "--start-date", "2025-10-20"});
  Printer old = makePrinter(dir.path() / "old", {"--days", "1", "--seed", "8"});
  // Both printers are tried with and without the rule; only the recent one without it may be
  // refused.
  struct {
    const Printer* printer;
    bool legacy;
    bool good;
  } cases[] = {
      {&recent, false, false}, {&recent, true, true}, {&old, false, true}, {&old, true, true}};
  for (const auto& c : cases) {
    std::FILE* image = std::fopen(c.printer->eprom().c_str(), "rb");
    ASSERT_NE(image, nullptr);
    fiscalmemory_t fm;
    char msg[128];
    ASSERT_EQ(readFiscalMemory(image, &fm, msg, sizeof msg), 0) << msg;
    std::fclose(image);
    audit::Verifier v;
    std::string error;
    ASSERT_EQ(v.load(fm.keyPackage, fm.keyLength, c.legacy, &error), 0) << error;
    EXPECT_EQ(v.algorithm(), "DSA-1024");
    std::string journal = readFile(c.printer->journals[0]);
    // The verifier gets the journal from its signed message on, without the lines that stand
    // before it.
    std::string message = journal.substr(journal.find("-----BEGIN PGP SIGNED MESSAGE-----"));
    // The stream reads straight from the buffer of `message`, which has to stay alive and
    // unchanged until fclose.
    std::FILE* in = fmemopen(message.data(), message.size(), "rb");
    audit::SignatureResult r = v.verify(in, -1);
    std::fclose(in);
    EXPECT_EQ(r.good, c.good) << c.printer->dir << " legacy " << c.legacy << ": " << r.error;
    // These hold for the refused signature too: it was found, belongs to the key and uses SHA-1,
    // so the refusal is due to the policy and not to a wrong key.
    EXPECT_EQ(r.count, 1);
    EXPECT_TRUE(r.byKey);
    EXPECT_EQ(r.hash, "SHA1");
  }
}

// The engine's three writes per message, as two workers mix them; what else was written
// goes on.
TEST(EngineNoise, DiagnosticsGoHoweverWorkersMixThemOtherLinesStay) {
  // The prefix, the message and the line end arrive as separate writes, so with two workers both
  // prefixes may come first, then both messages, then both line ends. A line that merely starts
  // with a bracket must stay.
  const std::string p = "[signature_validate() ./src/lib/crypto/signatures.cpp:227] ";
  const std::pair<std::string, std::string> cases[] = {
      {p + "wrong lbits\n", ""},
      {p + "wrong lbits\n" + p + "wrong lbits\n", ""},
      {p + p + "wrong lbits\nwrong lbits\n\n", ""},
      {p + p + "wrong lbitswrong lbits\n\n", ""},
      {p + "wrong lbits" + p + "\nwrong lbits\n", ""},
      {"journal.ej: Permission denied\n" + p + "bad mpi\n", "journal.ej: Permission denied\n"},
      {p + "bad mpi\nruntime error: shift\n[a] not the engine's\n",
       "runtime error: shift\n[a] not the engine's\n"},
      {"", ""},
  };
  for (const auto& [captured, left] : cases)
    EXPECT_EQ(audit::withoutEngineNoise(captured), left) << captured;
}

TEST(Json, StringsAreValidUtf8WhateverTheyHold) {
  const std::pair<std::string, std::string> cases[] = {
      {"plain", "\"plain\""},
      {"\"quoted\" \\ back", R"("\"quoted\" \\ back")"},
      {"tab\tnew\nline\rcr", R"("tab\tnew\nline\rcr")"},
      {std::string("zero\0bell\x07"
                   "del\x7f",
                   14),
       R"("zero\u0000bell\u0007del\u007f")"},
      {"Pek\xc3\xa1re\xc5\x88 \xe2\x82\xac \xf0\x9f\x98\x80",
       "\"Pek\xc3\xa1re\xc5\x88 \xe2\x82\xac \xf0\x9f\x98\x80\""},
      {"code page \xa0\xff", R"("code page \u00a0\u00ff")"},
      {"overlong \xc0\x80", R"("overlong \u00c0\u0080")"},
      {"surrogate \xed\xa0\x80", R"("surrogate \u00ed\u00a0\u0080")"},
      {"cut \xe2\x82", R"("cut \u00e2\u0082")"},
      {"no lead \xf5\x80\x80", R"("no lead \u00f5\u0080\u0080")"},  // F5-FF start nothing
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(audit::jsonString(in), out) << in;
}

}  // namespace
