#include "audit/visit.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "codec/cell.h"
#include "codec/progress.h"
#include "download/outfile.h"
#include "download/session.h"
#include "journal/filename.h"
#include "platform/clock.h"
#include "platform/interrupt.h"

namespace audit {

namespace {

// An erased run of this many cells ends the record area; a written cell inside it means
// the memory has holes, and only the whole image is sure to hold every record.
constexpr int kConfirmCells = 4;
// Cells asked for at a time while the end of the records is looked for, and when reading
// the whole image: small enough to stop soon after the end, large enough for the progress.
constexpr int kScanCells = 8;
constexpr int kWholeCells = 64;
// A transfer that fails is tried this many times more; a lost link is reopened first,
// after a wait that doubles from the first.
constexpr int kRetries = 3;
constexpr unsigned kFirstWaitMs = 1000;
constexpr int kFiscalMemory = 2;  // the memory type of the fiscal memory
constexpr unsigned kProgressEveryMs = 200;

void say(const std::string& text) {
  std::fprintf(stderr, "vamor-audit: %s\n", text.c_str());
}

bool isSerial(const std::string& port) {
  return port.size() >= 3 && strncasecmp(port.c_str(), "com", 3) == 0;
}

bool erased(const unsigned char* cell) {
  return std::all_of(cell, cell + CELL_SIZE, [](unsigned char b) { return b == 0xFF; });
}

// The listed date and time as the session stamps the file it writes: local time.
bool listedTime(const download::JournalEntry& e, time_t* when) {
  std::tm t{};
  if (std::sscanf(e.date.c_str(), "%4d.%2d.%2d", &t.tm_year, &t.tm_mon, &t.tm_mday) != 3 ||
      std::sscanf(e.time.c_str(), "%2d:%2d:%2d", &t.tm_hour, &t.tm_min, &t.tm_sec) != 3)
    return false;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  t.tm_isdst = -1;
  *when = std::mktime(&t);
  return *when != static_cast<time_t>(-1);
}

// A journal DIR already holds as the printer lists it: a regular file of its size and time.
bool heldAsListed(const std::string& path, const download::JournalEntry& e) {
  struct stat st;
  time_t when;
  return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         static_cast<unsigned long>(st.st_size) == e.size && listedTime(e, &when) &&
         st.st_mtime == when;
}

// Only a name of the journal form may become a path in DIR: digits, "-", digits, ".ej".
bool plainJournalName(const std::string& name) {
  journal::JournalFileName f;
  return journal::parseJournalFileName(name, &f) && !f.compressed && !f.keyEntry && f.z > 0;
}

class Visitor {
 public:
  Visitor(const VisitOptions& o, Visit* v) : o_(o), v_(v) {
    session_.listener.stop = [] { return platform::interrupted(); };
    session_.listener.progress = [this](unsigned long, unsigned long) { show(false); };
  }
  ~Visitor() {
    download::close(&session_);
    endLine();
  }
  Visitor(const Visitor&) = delete;
  Visitor& operator=(const Visitor&) = delete;

  int run();

 private:
  bool stopped() const { return platform::interrupted(); }
  bool linkLost() const { return session_.answer.result.code < 0; }
  bool recover(int attempt, bool lost);
  int readCells(int first, int count, unsigned char* image);
  int fiscalMemory();
  int listing(std::vector<download::JournalEntry>* entries);
  void journals(const std::vector<download::JournalEntry>& entries);
  bool fetchOne(const download::JournalEntry& e, std::string* why);

  void phase(const char* label, unsigned long total);
  void show(bool force);
  void endLine();

  const VisitOptions& o_;
  Visit* v_;
  download::Session session_;
  bool linkDead_ = false;
  bool gzip_ = true;  // until the printer shows that it has no compressed transfer
  // Progress of the current phase.
  const char* label_ = "";
  unsigned long done_ = 0, total_ = 0;
  unsigned long long plannedBytes_ = 0, doneBytes_ = 0;  // listed sizes, for the time left
  unsigned long long lineAtStart_ = 0;
  uint32_t startMs_ = 0, shownMs_ = 0;
  size_t shownLength_ = 0;
  bool shownOnce_ = false;
};

void Visitor::phase(const char* label, unsigned long total) {
  label_ = label;
  done_ = 0;
  total_ = total;
  doneBytes_ = 0;
  lineAtStart_ = session_.lineBytes;
  startMs_ = platform::tickMs();
  show(true);
}

void Visitor::show(bool force) {
  if (!o_.progress) return;
  uint32_t now = platform::tickMs();
  if (!force && shownOnce_ && now - shownMs_ < kProgressEveryMs) return;
  shownMs_ = now;
  shownOnce_ = true;
  progress_t p;
  p.done = done_;
  p.total = total_;
  p.bytes = session_.lineBytes - lineAtStart_;
  p.seconds = (now - startMs_) / 1000.0;
  if (plannedBytes_ > 0) p.fraction = static_cast<double>(doneBytes_) / plannedBytes_;
  char figures[160];
  formatProgress(&p, PROGRESS_EN, figures, sizeof figures);
  std::string line = std::string(label_) + figures;
  // Blanks over what a longer line before left.
  std::string pad(shownLength_ > line.size() ? shownLength_ - line.size() : 0, ' ');
  std::fprintf(stderr, "\r%s%s", line.c_str(), pad.c_str());
  std::fflush(stderr);
  shownLength_ = line.size();
}

void Visitor::endLine() {
  if (shownLength_ > 0) std::fputc('\n', stderr);
  shownLength_ = 0;
}

// Before another try: after a lost link, waits (1 s, 2 s, 4 s) and opens it again; false
// when stopped meanwhile.
bool Visitor::recover(int attempt, bool lost) {
  if (!lost) return !stopped();
  unsigned waitMs = kFirstWaitMs << (attempt - 1);
  for (unsigned waited = 0; waited < waitMs && !stopped(); waited += 100) platform::sleepMs(100);
  if (stopped()) return false;
  download::reopen(&session_);
  return !stopped();
}

int Visitor::readCells(int first, int count, unsigned char* image) {
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    if (attempt > 0 && !recover(attempt, linkLost())) return 2;
    int r = download::readMemory(
        &session_, kFiscalMemory, static_cast<unsigned long>(first) * CELL_SIZE,
        image + static_cast<size_t>(first) * CELL_SIZE, static_cast<size_t>(count) * CELL_SIZE);
    if (r == 0) {
      done_ += static_cast<unsigned long>(count);
      show(false);
      return 0;
    }
    if (r == 2 || stopped()) return 2;
  }
  say("the fiscal memory could not be read (cells " + std::to_string(first) + "-" +
      std::to_string(first + count - 1) + ")");
  return 1;
}

// The record area up to its erased end and the key package, or the whole image; written
// full size as eprom.bin, the cells not read erased, only when every wanted cell arrived.
int Visitor::fiscalMemory() {
  unsigned long size = download::memorySize(&session_, kFiscalMemory);
  // A printer that reports no size has the model's memory.
  const int cells = size == 0
                        ? CELL_COUNT
                        : static_cast<int>(std::min<unsigned long>(size / CELL_SIZE, CELL_COUNT));
  std::vector<unsigned char> image(static_cast<size_t>(CELL_COUNT) * CELL_SIZE, 0xFF);
  phase("fiscal memory cells ", 0);
  bool whole = o_.fullDump;
  int next = 0;
  if (!whole) {
    const int recordEnd = std::min(cells, CELL_RECORD_LAST + 1);
    int firstErased = -1;
    while (next < recordEnd) {
      int want = firstErased < 0 ? kScanCells : firstErased + kConfirmCells - next;
      if (want <= 0) break;
      want = std::min(want, recordEnd - next);
      if (int r = readCells(next, want, image.data())) return r;
      for (int c = next; c < next + want; ++c) {
        bool empty = erased(&image[static_cast<size_t>(c) * CELL_SIZE]);
        if (empty && firstErased < 0) firstErased = c;
        if (!empty && firstErased >= 0) whole = true;
      }
      next += want;
      if (whole) break;
    }
    if (!whole) {
      v_->cells.push_back({0, next - 1});
      if (cells > CELL_KEY_FIRST) {
        const int last = std::min(cells - 1, CELL_KEY_LAST);
        if (int r = readCells(CELL_KEY_FIRST, last - CELL_KEY_FIRST + 1, image.data())) return r;
        v_->cells.push_back({CELL_KEY_FIRST, last});
      }
    }
  }
  if (whole) {
    // What the scan read stays; the rest follows.
    total_ = static_cast<unsigned long>(cells);
    for (; next < cells; next += kWholeCells)
      if (int r = readCells(next, std::min(kWholeCells, cells - next), image.data())) return r;
    v_->cells = {{0, cells - 1}};
    v_->wholeImage = true;
  }
  show(true);
  const std::string path = o_.dir + "/eprom.bin";
  OutputFile out;
  if (outputCreate(&out, path.c_str()) != 0 ||
      outputWrite(&out, image.data(), image.size(), 0) != 0 || outputCommit(&out) != 0) {
    endLine();
    say(path + ": " + std::strerror(errno));
    return 1;
  }
  return 0;
}

int Visitor::listing(std::vector<download::JournalEntry>* entries) {
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    if (attempt > 0 && !recover(attempt, linkLost())) return 2;
    entries->clear();
    if (download::listJournal(&session_, entries) == 0) return 0;
    if (stopped()) return 2;
  }
  endLine();
  say("the printer's journal directory could not be read");
  return 1;
}

// One journal, tried again when it fails; false with the reason when it never arrived.
bool Visitor::fetchOne(const download::JournalEntry& e, std::string* why) {
  const int number = journal::zNumberOfFileName(e.name);
  bool lost = false;
  bool triedPlain = false;
  for (int attempt = 0; attempt <= kRetries; ++attempt) {
    if (attempt > 0 && !recover(attempt, lost)) {
      *why = "stopped";
      return false;
    }
    download::JournalRequest req;
    req.number = number;
    req.gzip = gzip_ && !triedPlain;
    req.storePlain = true;
    req.dir = o_.dir;
    download::JournalResult r;
    download::fetchJournal(&session_, &req, &r);
    if (r.written) {
      // A printer whose compressed transfer failed where the plain one worked is taken
      // for one without it: the rest goes plain at once, not after a failure each.
      if (triedPlain) gzip_ = false;
      if (req.gzip) v_->compressed = true;
      v_->fetched.push_back(r.localName.empty() ? e.name : r.localName);
      return true;
    }
    if (r.aborted || stopped()) {
      *why = "stopped";
      return false;
    }
    lost = r.linkLost;
    // The printer answered but the compressed transfer failed: perhaps it has none.
    if (req.gzip && !lost) triedPlain = true;
  }
  if (lost) linkDead_ = true;
  *why = lost ? "the link to the printer is lost"
              : "its transfer failed " + std::to_string(kRetries + 1) + " times";
  return false;
}

void Visitor::journals(const std::vector<download::JournalEntry>& entries) {
  std::vector<const download::JournalEntry*> wanted;
  plannedBytes_ = 0;
  for (const auto& e : entries) {
    if (journal::zNumberOfFileName(e.name) <= 0) continue;  // the key: the fiscal memory has it
    if (!plainJournalName(e.name)) {
      // Named in the report, but never as the printer wrote it: no control characters
      // reach a terminal or a page.
      std::string shown = e.name.substr(0, 80);
      for (char& c : shown)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) c = '?';
      v_->notFetched.push_back({shown, "not a journal file name"});
      continue;
    }
    if (!o_.refetch && heldAsListed(o_.dir + "/" + e.name, e)) {
      v_->held.push_back(e.name);
      continue;
    }
    wanted.push_back(&e);
    plannedBytes_ += e.size;
  }
  phase("journals ", static_cast<unsigned long>(wanted.size()));
  for (const download::JournalEntry* e : wanted) {
    if (stopped()) return;
    std::string why;
    if (linkDead_) {
      v_->notFetched.push_back({e->name, "the link to the printer is lost"});
    } else if (!fetchOne(*e, &why)) {
      if (stopped()) return;
      endLine();
      say("journal " + e->name + " could not be fetched: " + why);
      v_->notFetched.push_back({e->name, why});
    }
    ++done_;
    doneBytes_ += e->size;
    show(true);
  }
}

int Visitor::run() {
  if (mkdir(o_.dir.c_str(), 0755) != 0 && errno != EEXIST) {
    say(o_.dir + ": " + std::strerror(errno));
    return 1;
  }
  v_->made = true;
  v_->port = o_.port;
  // A serial port without a mode string: the library searches the printer's rate.
  const bool serial = isSerial(o_.port);
  const int speed = serial && o_.port.find('(') == std::string::npos ? 0 : 38400;
  if (download::open(&session_, o_.port.c_str(), speed) != 0) {
    say("cannot open the printer port " + o_.port);
    return 1;
  }
  if (serial) v_->lineRate = vamorGetSpeed();
  int r = fiscalMemory();
  std::vector<download::JournalEntry> entries;
  if (r == 0) r = listing(&entries);
  if (r == 0) journals(entries);
  v_->lineBytes = session_.lineBytes;
  if (r == 1) return 1;
  if (r == 2 || stopped()) {
    endLine();
    say("stopped: the files fetched whole are kept; the same command goes on from there");
    return 1;
  }
  endLine();
  return 0;
}

}  // namespace

int visitPrinter(const VisitOptions& o, Visit* v) {
  platform::watchInterrupts();
  int r;
  {
    Visitor visitor(o, v);
    r = visitor.run();
  }
  platform::unwatchInterrupts();
  return r;
}

std::string cellsText(const Visit& v, bool slovak) {
  if (v.wholeImage) return slovak ? "celý obsah" : "whole image";
  std::string text = slovak ? "bunky " : "cells ";
  for (size_t i = 0; i < v.cells.size(); ++i) {
    if (i) text += ", ";
    text += std::to_string(v.cells[i].first);
    if (v.cells[i].last != v.cells[i].first) text += "-" + std::to_string(v.cells[i].last);
  }
  return text;
}

}  // namespace audit
