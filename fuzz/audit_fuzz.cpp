// The whole-printer audit's path for one journal file on any bytes: the chain, layout and
// value readers, the in-process signature check and the cross-check against a fixed
// fiscal memory, as vamor-audit runs them on each file of a printer's directory.
//
// The fiscal memory (fixtures/audit-eprom.bin.gz) is the simulated printer's that signed
// the seeds, so mutations start from journals whose signature and cross-check hold. An
// input that begins as gzip does is audited as a downloaded "*.ej.gz".
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "audit/journalaudit.h"

namespace {

audit::PrinterContext* printer = nullptr;
audit::Verifier* verifier = nullptr;
std::string dir;
const std::string kName = "8905313029278620-0001.ej";

std::vector<unsigned char> gunzipFixture(const char* path) {
  gzFile in = gzopen(path, "rb");
  if (!in) abort();
  std::vector<unsigned char> bytes;
  unsigned char block[65536];
  int n;
  while ((n = gzread(in, block, sizeof block)) > 0) bytes.insert(bytes.end(), block, block + n);
  if (n < 0) abort();
  gzclose(in);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::vector<unsigned char> image = gunzipFixture(VAMOR_FUZZ_FIXTURES "/audit-eprom.bin.gz");
  FILE* fp = fmemopen(image.data(), image.size(), "rb");
  if (!fp) abort();
  printer = new audit::PrinterContext;
  char msg[160];
  if (readFiscalMemory(fp, &printer->fm, msg, sizeof msg) != 0) abort();
  fclose(fp);
  audit::makeContext(printer);

  verifier = new audit::Verifier;
  std::string error;
  if (verifier->load(printer->fm.keyPackage, printer->fm.keyLength, true, &error) != 0) abort();

  char tmp[] = "/tmp/vamor-fuzz-audit.XXXXXX";
  if (!mkdtemp(tmp)) abort();
  dir = tmp;
  atexit([] {
    unlink((dir + "/" + kName).c_str());
    unlink((dir + "/" + kName + ".gz").c_str());
    rmdir(dir.c_str());
  });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool gzip = size >= 2 && data[0] == 0x1f && data[1] == 0x8b;
  const std::string name = gzip ? kName + ".gz" : kName;
  const std::string path = dir + "/" + name;
  FILE* out = fopen(path.c_str(), "wb");
  if (!out) abort();
  if (size > 0 && fwrite(data, 1, size, out) != size) abort();
  if (fclose(out) != 0) abort();

  audit::JournalReport r = audit::auditJournal(dir, name, *printer, verifier);
  // What the report relies on: a genuine journal is one that every check passed.
  if (r.genuine() && !(r.chainValid && r.signatureValid && r.crosscheckOk)) abort();
  if (r.chainValid && r.lastValid < 0) abort();
  unlink(path.c_str());
  return 0;
}
