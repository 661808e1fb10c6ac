/*
 * Splits text into lines and fields, trims them, and reads streams piece by piece. The free
 * functions work on text in memory; those that return views point into the caller's text, which
 * must outlive them. LineReader takes blocks from a stream and hands out lines or parts of lines.
 * PieceReader feeds each of these, with its line end, to a PieceCutter and reads on only when the
 * cutter has no piece ready.
 */
#include "journal/lines.h"

#include <algorithm>
#include <cstring>

namespace journal {

namespace {

bool isTrailingSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isCSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

std::vector<std::string> splitLines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    // A CR goes only when an LF follows it: "a\r\nb\r" gives "a" and "b\r".
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    text.remove_prefix(nl + 1);
  }
  return lines;
}

std::vector<std::string_view> splitFields(std::string_view s, std::string_view delims) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = s.find_first_not_of(delims, pos);
    if (start == std::string_view::npos) break;
    size_t end = s.find_first_of(delims, start);
    if (end == std::string_view::npos) end = s.size();
    out.push_back(s.substr(start, end - start));
    pos = end;
  }
  return out;
}

std::string_view trimRight(std::string_view line) {
  size_t n = line.size();
  while (n > 0 && isTrailingSpace(line[n - 1])) --n;
  return line.substr(0, n);
}

std::string_view normalise(std::string_view line) {
  line = trimRight(line);
  if (line.starts_with("- ")) line.remove_prefix(2);
  return line;
}

std::string_view trimRightSpace(std::string_view line) {
  size_t n = line.size();
  while (n > 0 && isCSpace(line[n - 1])) --n;
  return line.substr(0, n);
}

size_t leadingSpace(std::string_view line) {
  size_t pos = 0;
  while (pos < line.size() && isCSpace(line[pos])) ++pos;
  return pos;
}

bool LineReader::next(std::string* line) {
  line->clear();
  length_ = 0;
  end_ = 0;
  // partial_ still describes the previous call here; reading it before the reset lets all parts of
  // a line share one number.
  const bool newLine = !partial_;
  partial_ = false;
  bool any = false;
  bool lf = false;
  char last = '\0';  // the line's last byte, kept or not
  while (!tooLong_) {
    if (pos_ == len_) {
      pos_ = 0;
      len_ = std::fread(buf_.get(), 1, kBlock, in_);
      if (len_ == 0) {
        if (std::ferror(in_)) failed_ = true;
        break;
      }
    }
    const char* start = buf_.get() + pos_;
    const auto* end = static_cast<const char*>(std::memchr(start, '\n', len_ - pos_));
    size_t take = end ? static_cast<size_t>(end - start) : len_ - pos_;
    if (length_ + take > rules_.keep && rules_.longLines != LongLines::Cut) {
      if (rules_.longLines == LongLines::Stop) {
        tooLong_ = true;
        line->clear();
        return false;
      }
      // A part of `keep` bytes; the bytes beyond are the next part's.
      take = rules_.keep - length_;
      end = nullptr;
      partial_ = true;
    }
    line->append(start, std::min(take, rules_.keep - line->size()));
    // take is 0 when a block starts with the LF; last then keeps the CR from the block before, so
    // a split CR LF is still recognised.
    if (take > 0) last = start[take - 1];
    length_ += take;
    lf = end != nullptr;
    pos_ += take + (lf ? 1 : 0);
    consumed_ += static_cast<long long>(take + (lf ? 1 : 0));
    any = true;
    if (lf || partial_) break;
  }
  if (!any) return false;
  if (lf) end_ = 1;
  if (!partial_ && length_ > 0 && last == '\r' && (lf || rules_.crAtEndOfStream)) {
    --length_;
    // With Cut the CR may lie beyond what was kept: for keep 4 and "abcd\r\n", length_ drops from
    // 5 to 4 and line, already 4 bytes, stays whole.
    if (line->size() > length_) line->pop_back();
    end_ = lf ? 2 : 3;
  }
  if (newLine) ++number_;
  return true;
}

void PieceCutter::add(std::string_view line, std::string_view end, bool partial) {
  text_.erase(0, at_);
  at_ = 0;
  text_.append(line);
  text_.append(end.ends_with('\n') ? std::string_view("\n") : end);
  lineEnded_ = !partial;
}

bool PieceCutter::next(std::string_view* piece) {
  const size_t left = text_.size() - at_;
  // A short rest waits while its line goes on, as the next part may fill it up. A finished line of
  // 1023 bytes gives a full piece, then its LF alone.
  if (left == 0 || (left < kPieceMax && !lineEnded_)) return false;
  *piece = std::string_view(text_).substr(at_, kPieceMax);
  at_ += piece->size();
  return true;
}

bool PieceReader::next(std::string* piece) {
  std::string_view taken;
  while (!cutter_.next(&taken)) {
    // A null stream is never read and counts as ended.
    if (!f_ || !lines_.next(&line_)) {
      piece->clear();
      return false;
    }
    cutter_.add(line_, lines_.lineEnd(), lines_.partial());
  }
  piece->assign(taken);
  return true;
}

}  // namespace journal
