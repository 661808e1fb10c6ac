// The text decoders that turn printer and journal text into bytes: base64 in both
// alphabets (D64 memory blocks, journal and file chunks, key lines), the quillet module's
// decoders behind brenna.lua, and the downloader's hexadecimal blocks (DMP). The first
// input byte sizes the output area, which is allocated exactly so that AddressSanitizer
// sees any byte written past it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "download/download.h"
#include "journal/quilletcore.h"

namespace {

void require(bool ok) {
  if (!ok) abort();
}

using Decoder = int (*)(const char*, unsigned char*, size_t);
using Encoder = int (*)(const unsigned char*, size_t, char*, size_t);

void roundTrip(const std::string& text, size_t room, Decoder decode, Encoder encode) {
  std::vector<unsigned char> out(room);
  int n = decode(text.c_str(), out.data(), out.size());
  require(n >= -1 && (n < 0 || static_cast<size_t>(n) <= room));
  if (n <= 0) return;
  // The bytes, encoded again and decoded again, come back unchanged.
  std::string again(4 * (static_cast<size_t>(n) + 2) / 3 + 4, '\0');
  int m = encode(out.data(), static_cast<size_t>(n), again.data(), again.size());
  require(m > 0);
  std::vector<unsigned char> back(static_cast<size_t>(n) + 1);
  require(decode(again.c_str(), back.data(), back.size()) == n);
  require(memcmp(back.data(), out.data(), static_cast<size_t>(n)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t room = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

  roundTrip(text, room, b64decVamor, b64encVamor);
  roundTrip(text, room, b64dec, b64enc);
  // The sizes the downloader decodes D64 blocks and chunks into.
  roundTrip(text, 128 + 1, b64decVamor, b64encVamor);
  roundTrip(text, 1024 + 1, b64dec, b64enc);

  std::vector<unsigned char> bin(quillet::base64decSize(text.size()));
  long n = quillet::base64dec(text.c_str(), text.size(), bin.data(), bin.size());
  require(n >= -1 && n < static_cast<long>(bin.size()));
  bin.assign(quillet::hex2binSize(text.size()), 0);
  n = quillet::hex2bin(text.c_str(), text.size(), bin.data(), bin.size());
  require(n == static_cast<long>(text.size() / 2));

  std::vector<unsigned char> block(room);
  size_t got = hexDecode(text.c_str(), block.data(), block.size());
  require(got <= room && got <= (strlen(text.c_str()) + 1) / 2);
  return 0;
}
