// The cross-check's readers on any text: gpg's status lines of an import and of a
// verification, the signature hash line of ostrel-sk -s, and the journal scan, each fed
// through PieceReader; then the report on what they found.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "crosscheck/varnel.h"

namespace {

FILE* devNull = nullptr;

void readAll(std::vector<char>* bytes, const std::function<void(varnel::PieceReader*)>& read) {
  FILE* in =
      bytes->empty() ? fopen("/dev/null", "rb") : fmemopen(bytes->data(), bytes->size(), "rb");
  if (!in) abort();
  varnel::PieceReader reader(in);
  read(&reader);
  if (reader.failed()) abort();
  fclose(in);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  devNull = fopen("/dev/null", "w");
  if (!devNull) abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  varnel::identity_t eprom, ej;
  varnel::verify_t verify;
  readAll(&bytes, [&](varnel::PieceReader* r) { varnel::readImportStatus(r, &eprom); });
  readAll(&bytes, [&](varnel::PieceReader* r) { varnel::readSigHash(r, &eprom); });
  readAll(&bytes, [&](varnel::PieceReader* r) { varnel::scanJournal(r, &ej); });
  readAll(&bytes, [&](varnel::PieceReader* r) { varnel::readVerifyStatus(r, &ej, &verify); });
  verify.exitStatus = 0;
  varnel::signatureGood(&verify, &eprom);
  int status = varnel::report(&eprom, &ej, devNull);
  if (status != 0 && status != 2) abort();
  return 0;
}
