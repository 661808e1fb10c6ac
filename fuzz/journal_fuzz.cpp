// The journal reader on any file: line reading, the layout check, the digest chain check
// and the values other tools take from a journal's lines, each given the bytes as a stream.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "journal/filename.h"
#include "journal/journal.h"

namespace {

void require(bool ok) {
  if (!ok) abort();
}

// A stream over the input; fmemopen refuses an empty buffer, /dev/null stands in for it.
FILE* openInput(std::vector<char>* bytes) {
  return bytes->empty() ? fopen("/dev/null", "rb") : fmemopen(bytes->data(), bytes->size(), "rb");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<char> bytes(data, data + size);
  FILE* in = openInput(&bytes);
  if (!in) abort();

  {
    journal::LineReader reader(in);
    journal::LayoutCheck layout;
    std::string line;
    long lines = 0;
    while (reader.next(&line)) {
      require(reader.number() == ++lines);
      layout.add(line);
      journal::normalise(line);
      if (journal::isZLabelLine(line)) journal::zLabelNumber(line);
      std::string dkp;
      journal::dkpOfLine(line, &dkp);
      journal::JournalFileName name;
      if (journal::parseJournalFileName(line, &name))
        require(journal::zNumberOfFileName(line) == name.z && name.z <= 9999);
    }
    require(!reader.failed());
  }

  rewind(in);
  int layout = journal::checkLayout(in);
  require(layout == 0 || layout == 1);

  rewind(in);
  journal::ChainResult chain;
  require(journal::checkChain(in, &chain) == 0);
  // Both checks follow the same layout; only a file with it and a chain that held is valid.
  require(chain.layout == (layout == 1));
  require(!chain.valid || (chain.layout && chain.failedLine == 0 && chain.chainLines > 0));

  rewind(in);
  {
    journal::LineReader reader(in, journal::transactionLines(127));
    std::string line;
    while (reader.next(&line)) require(line.size() <= 127 && line.size() <= reader.length());
    require(!reader.failed() && !reader.tooLong());
  }

  fclose(in);
  return 0;
}
