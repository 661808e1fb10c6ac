#include "pellin/pellin.h"

#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "codec/base64.h"
#include "journal/lines.h"
#include "journal/values.h"

namespace pellin {

namespace {

struct record_t {
  std::string text;
  long firstLine = 0;
  const char* fault = nullptr;  // why the record cannot be unpacked, set once
};

void fault(record_t* r, const char* why) {
  if (r->fault == nullptr) r->fault = why;
}

// Unpacks and writes one record; returns PELLIN_OK, PELLIN_SKIPPED or -1.
int flush(record_t* r, std::FILE* out, std::FILE* msg) {
  if (r->text.empty() && r->fault == nullptr) {  // "@TR=" lines without text: nothing to lose
    *r = record_t{};
    return PELLIN_OK;
  }
  std::vector<unsigned char> packed(kMaxRecordText);
  std::vector<unsigned char> record(kMaxRecord);
  uLongf size = static_cast<uLongf>(record.size());
  if (r->fault == nullptr) {
    // The decoder stops at "=" or a zero byte; a zero byte before any "=" is damage.
    size_t end = r->text.find('=');
    if (r->text.find('\0') < end)
      fault(r, "its base64 text holds a character outside the alphabet");
  }
  int n = -1;
  if (r->fault == nullptr) {
    n = b64dec(r->text.c_str(), packed.data(), packed.size());
    if (n < 0) fault(r, "its base64 text holds a character outside the alphabet");
  }
  if (r->fault == nullptr) {
    int z = uncompress(record.data(), &size, packed.data(), static_cast<uLong>(n));
    if (z == Z_BUF_ERROR)  // uncompress says so only when the output area is full
      fault(r, "it inflates to more than 65536 bytes");
    else if (z != Z_OK)
      fault(r, "it does not inflate");
  }
  int result = PELLIN_OK;
  if (r->fault != nullptr) {
    std::fprintf(msg, "pellin: record at line %ld skipped: %s\n", r->firstLine, r->fault);
    result = PELLIN_SKIPPED;
  } else if (std::fwrite(record.data(), 1, size, out) != size) {
    result = -1;
  }
  *r = record_t{};
  return result;
}

}  // namespace

int dumpRecords(std::FILE* in, std::FILE* out, std::FILE* msg) {
  // Only the first characters of a line are looked at, and how long it is.
  journal::LineReader lines(in, journal::transactionLines(kMaxLine + 1));
  std::string line;
  record_t record;
  bool skipped = false;
  bool open = false;  // a run of "@TR=" lines is being gathered
  auto finish = [&]() {
    int r = flush(&record, out, msg);
    open = false;
    if (r == PELLIN_SKIPPED) skipped = true;
    return r;
  };
  constexpr size_t kPrefix = journal::kTransactionPrefix.size();
  while (lines.next(&line)) {
    if (line.starts_with(journal::kTransactionPrefix)) {
      if (!open) {
        open = true;
        record.firstLine = lines.number();
      }
      if (lines.length() > kMaxLine) fault(&record, "it has a line longer than 126 characters");
      if (record.fault == nullptr) {
        if (record.text.size() + (line.size() - kPrefix) > kMaxRecordText)
          fault(&record, "its base64 text is longer than 65535 characters");
        else
          record.text.append(line, kPrefix);
      }
    } else if (open && finish() < 0) {
      return -1;
    }
  }
  if (open && finish() < 0) return -1;
  return skipped ? PELLIN_SKIPPED : PELLIN_OK;
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: pellin filename\n", stdout);
    return PELLIN_INPUT;
  }
  const char* name = argv[1];
  if (std::strlen(name) > kMaxFileName) {
    std::fprintf(stdout, "pellin: file name longer than %zu characters\n", kMaxFileName);
    return PELLIN_INPUT;
  }
  std::FILE* in = std::fopen(name, "rb");
  if (in == nullptr) {
    std::perror(name);
    return PELLIN_INPUT;
  }
  // A directory opens but cannot be read: say so before any output file is made.
  int first = std::getc(in);
  if (first == EOF && std::ferror(in)) {
    std::perror(name);
    std::fclose(in);
    return PELLIN_INPUT;
  }
  if (first != EOF) std::ungetc(first, in);
  std::string outName = std::string(name) + ".txt";
  std::FILE* out = std::fopen(outName.c_str(), "wb");
  if (out == nullptr) {
    std::perror(outName.c_str());
    std::fclose(in);
    return PELLIN_INPUT;
  }
  int result = dumpRecords(in, out, stdout);
  bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (std::fclose(out) != 0 || result < 0) {
    std::perror(outName.c_str());
    return PELLIN_INPUT;
  }
  if (readFailed) {
    std::perror(name);
    return PELLIN_INPUT;
  }
  return result;
}

}  // namespace pellin
