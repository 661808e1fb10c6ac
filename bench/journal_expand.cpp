// Grows a journal made by the simulated printer to a given size for the benchmarks:
// its document entries are repeated and every chain digest is recomputed, so the
// chain check runs over a genuine-looking chain of any length.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "journal/journal.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: journal_expand TEMPLATE OUT MEGABYTES\n");
    return 1;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (in == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<std::string> lines;
  journal::LineReader reader(in);
  for (std::string l; reader.next(&l);) lines.push_back(l);
  std::fclose(in);

  // Locate the signed text, the end of the identity block and the last entry.
  size_t body = 0, identityEnd = 0, entriesEnd = 0, signature = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string_view t = journal::trimRight(lines[i]);
    if (body == 0 && t == journal::kSignedMessage) {
      while (++i < lines.size() && !journal::trimRight(lines[i]).empty()) {
      }
      body = i + 1;
    } else if (body != 0 && identityEnd == 0 && journal::normalise(t) == std::string(44, '-')) {
      identityEnd = i + 1;
    } else if (body != 0 && journal::normalise(t).substr(0, 6) == journal::kChainPrefix) {
      entriesEnd = i + 2;  // the separator after the chain digest line
    } else if (t == journal::kSignatureBegin) {
      signature = i;
      break;
    }
  }
  if (body == 0 || identityEnd == 0 || entriesEnd == 0 || signature == 0) {
    std::fprintf(stderr, "%s: not a journal with document entries\n", argv[1]);
    return 1;
  }

  std::FILE* out = std::fopen(argv[2], "wb");
  if (out == nullptr) {
    std::perror(argv[2]);
    return 1;
  }
  size_t target = std::strtoul(argv[3], nullptr, 10) * 1000000;
  size_t written = 0;
  journal::ChainDigest digest;
  auto put = [&](const std::string& line, bool chained) {
    std::string text = line;
    if (chained) {
      std::string_view n = journal::normalise(line);
      if (n.substr(0, 6) == journal::kChainPrefix) {
        text = "@REGX=" + digest.value();
        n = text;
      }
      digest.addLine(n);
    }
    std::fwrite(text.data(), 1, text.size(), out);
    std::fwrite("\r\n", 1, 2, out);
    written += text.size() + 2;
  };
  for (size_t i = 0; i < identityEnd; ++i) put(lines[i], i >= body);
  size_t tail = signature - entriesEnd + (lines.size() - signature) * 64;  // rough
  do {
    for (size_t i = identityEnd; i < entriesEnd; ++i) put(lines[i], true);
  } while (written + tail < target);
  for (size_t i = entriesEnd; i < signature; ++i) put(lines[i], true);
  for (size_t i = signature; i < lines.size(); ++i) put(lines[i], false);
  return std::fclose(out) == 0 ? 0 : 1;
}
