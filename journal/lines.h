// Reading a journal file line by line, and the trimming rules of the tools that read it.
// Where tools must read the same bytes differently, each way is a named rule here.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace journal {

// Removes the run of blanks, tabs, CR and LF at the end of a line: the trimming the chain
// digests and the journal layout use.
std::string_view trimRight(std::string_view line);

// trimRight, then one leading "- " (dash escape) removed: the form the chain digests cover.
std::string_view normalise(std::string_view line);

// The cross-check's trimming: C's white space (blank, tab, LF, VT, FF, CR) on either end.
std::string_view trimRightSpace(std::string_view line);
size_t leadingSpace(std::string_view line);  // characters of C white space at the start

// The lines of a text held whole: LF or CR LF ends a line; a last line without an end
// still counts.
std::vector<std::string> splitLines(std::string_view text);

// Splits at any of the delimiters, dropping empty fields, as strtok does.
std::vector<std::string_view> splitFields(std::string_view s, std::string_view delims);

// No printer writes a line anywhere near this long; a longer one is damage, and reading
// it whole would let one file take any amount of memory.
inline constexpr size_t kMaxLineLength = 65536;  // bytes before the LF

// How a LineReader takes lines apart.
struct LineRules {
  // Bytes of a line that are kept. A longer line either ends the reading (tooLong()), or
  // is cut to this many bytes while length() counts the whole line.
  size_t keep;
  bool stopAtLongLine;
  // A CR that is the last byte of the stream ends the last line as a CR LF would.
  bool crAtEndOfStream;
};

// The journal readers' rule: a line longer than kMaxLineLength ends the reading.
inline constexpr LineRules kJournalLines{kMaxLineLength, true, true};

// The transaction record dump's rule: any length, the first `keep` bytes kept; only a CR
// before an LF belongs to the line end (as a text-mode read has it).
constexpr LineRules transactionLines(size_t keep) {
  return LineRules{keep, false, false};
}

// Reads lines from a stream, without their LF or CR LF end. Zero bytes inside a line are
// kept. The reader reads ahead: the stream stays owned by the caller, but is the reader's
// to read.
class LineReader {
 public:
  explicit LineReader(std::FILE* in, LineRules rules = kJournalLines) : in_(in), rules_(rules) {}
  // False at the end of the stream, on a read error (see failed()) or at a line that is
  // too long for a reader that stops there.
  bool next(std::string* line);
  long number() const { return number_; }  // of the line last returned, from 1
  // Bytes of the line last returned without its end, kept or not.
  size_t length() const { return length_; }
  // Bytes of the stream taken so far: up to and including the line end of the line last
  // returned (where that line started is the value before the call).
  long long consumed() const { return consumed_; }
  bool failed() const { return failed_; }
  bool tooLong() const { return tooLong_; }

 private:
  std::FILE* in_;
  LineRules rules_;
  static constexpr size_t kBlock = 65536;
  // Never cleared: only what was read is looked at, and a reader per file is cheap then.
  std::unique_ptr<char[]> buf_ = std::make_unique_for_overwrite<char[]>(kBlock);
  size_t pos_ = 0, len_ = 0;
  size_t length_ = 0;
  long number_ = 0;
  long long consumed_ = 0;
  bool failed_ = false;
  bool tooLong_ = false;
};

// The cross-check's pieces: lines of files and pipes taken in pieces of at most this many
// bytes, so that a line longer than a piece is never taken whole.
inline constexpr size_t kPieceMax = 1023;

// Reads a stream as text: CR LF arrives as LF, and a piece ends after its LF or after
// kPieceMax bytes, whichever comes first.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* f)
      : f_(f), buf_(std::make_unique_for_overwrite<char[]>(kBlock)) {}
  bool next(std::string* piece);  // false at the end of the stream
  bool failed() const { return f_ && std::ferror(f_) != 0; }

 private:
  bool fill();

  std::FILE* f_;
  static constexpr size_t kBlock = 65536;
  std::unique_ptr<char[]> buf_;  // never cleared: only what was read is looked at
  size_t pos_ = 0, len_ = 0;
};

}  // namespace journal
