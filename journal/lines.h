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

// What a LineReader does with a line longer than its rules keep.
enum class LongLines {
  Stop,   // the reading ends there (tooLong())
  Cut,    // the line is cut to `keep` bytes; length() counts the whole line
  Parts,  // the line comes in parts of `keep` bytes, partial() on all but its last
};

// How a LineReader takes lines apart.
struct LineRules {
  size_t keep;  // bytes of a line that are kept
  LongLines longLines;
  // A CR that is the last byte of the stream ends the last line as a CR LF would.
  bool crAtEndOfStream;
};

// The journal readers' rule: a line longer than kMaxLineLength ends the reading.
inline constexpr LineRules kJournalLines{kMaxLineLength, LongLines::Stop, true};

// The journal readers' lines for a reader that must see the whole stream all the same: a
// longer line comes in parts, and the reader itself stops where kJournalLines would.
inline constexpr LineRules kJournalLineParts{kMaxLineLength, LongLines::Parts, true};

// The transaction record dump's rule: any length, the first `keep` bytes kept; only a CR
// before an LF belongs to the line end (as a text-mode read has it).
constexpr LineRules transactionLines(size_t keep) {
  return LineRules{keep, LongLines::Cut, false};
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
  long number() const { return number_; }  // of the line last returned, from 1 (each part's)
  // Bytes of the line (or part) last returned without its end, kept or not.
  size_t length() const { return length_; }
  // Bytes of the stream taken so far: up to and including the line end of the line last
  // returned (where that line started is the value before the call).
  long long consumed() const { return consumed_; }
  bool failed() const { return failed_; }
  bool tooLong() const { return tooLong_; }
  // LongLines::Parts: the line last returned goes on in the next part.
  bool partial() const { return partial_; }
  // The bytes that ended the line last returned: LF, CR LF, the CR at the end of the
  // stream that crAtEndOfStream drops, or none (the stream ended, or the line goes on).
  std::string_view lineEnd() const { return kEnds[end_]; }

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
  bool partial_ = false;
  static constexpr std::string_view kEnds[] = {"", "\n", "\r\n", "\r"};
  unsigned char end_ = 0;  // index in kEnds
};

// The cross-check's pieces: lines of files and pipes taken in pieces of at most this many
// bytes, so that a line longer than a piece is never taken whole.
inline constexpr size_t kPieceMax = 1023;

// The cross-check's pieces of the lines a LineReader gives: each line in text form (its
// LF or CR LF end as one LF) cut every kPieceMax bytes, the last piece ending with it.
class PieceCutter {
 public:
  // Takes the next line or part of one, with the reader's lineEnd() and partial() for it.
  // The pieces of what was taken before must have been given out first.
  void add(std::string_view line, std::string_view end, bool partial);
  // The next whole piece of what was taken, valid up to the next add(); false when none
  // is left.
  bool next(std::string_view* piece);

 private:
  std::string text_;  // what was taken; given out up to at_
  size_t at_ = 0;
  bool lineEnded_ = false;
};

// Reads a stream as text: CR LF arrives as LF, and a piece ends after its LF or after
// kPieceMax bytes, whichever comes first.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* f) : f_(f), lines_(f, kTextLines) {}
  bool next(std::string* piece);  // false at the end of the stream
  bool failed() const { return f_ && std::ferror(f_) != 0; }

 private:
  // A text-mode read: only a CR before an LF belongs to the line end.
  static constexpr LineRules kTextLines{kPieceMax, LongLines::Parts, false};

  std::FILE* f_;
  LineReader lines_;
  PieceCutter cutter_;
  std::string line_;
};

}  // namespace journal
