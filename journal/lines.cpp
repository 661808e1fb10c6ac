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
    if (rules_.stopAtLongLine && length_ + take > rules_.keep) {
      tooLong_ = true;
      line->clear();
      return false;
    }
    line->append(start, std::min(take, rules_.keep - line->size()));
    if (take > 0) last = start[take - 1];
    length_ += take;
    lf = end != nullptr;
    pos_ += take + (lf ? 1 : 0);
    consumed_ += static_cast<long long>(take + (lf ? 1 : 0));
    any = true;
    if (lf) break;
  }
  if (!any) return false;
  if (length_ > 0 && last == '\r' && (lf || rules_.crAtEndOfStream)) {
    --length_;
    if (line->size() > length_) line->pop_back();
  }
  ++number_;
  return true;
}

bool PieceReader::fill() {
  if (!f_) return false;
  pos_ = 0;
  len_ = std::fread(buf_.get(), 1, kBlock, f_);
  return len_ > 0;
}

bool PieceReader::next(std::string* piece) {
  piece->clear();
  for (;;) {
    if (pos_ == len_ && !fill()) break;
    size_t room = kPieceMax - piece->size();
    if (room == 0) {
      // A CR LF pair that straddles the limit still arrives as one LF.
      if (piece->back() == '\r' && buf_[pos_] == '\n') {
        piece->back() = '\n';
        ++pos_;
      }
      break;
    }
    const char* start = buf_.get() + pos_;
    size_t n = std::min(room, len_ - pos_);
    const char* lf = static_cast<const char*>(std::memchr(start, '\n', n));
    size_t take = lf ? static_cast<size_t>(lf - start) + 1 : n;
    piece->append(start, take);
    pos_ += take;
    if (lf) {
      size_t size = piece->size();
      if (size >= 2 && (*piece)[size - 2] == '\r') piece->erase(size - 2, 1);
      break;
    }
  }
  return !piece->empty();
}

}  // namespace journal
