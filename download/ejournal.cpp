#include <zlib.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "download/download.h"
#include "download/exchange.h"
#include "download/outfile.h"
#include "download/transfer.h"
#include "platform/filetime.h"

namespace download {

namespace {

// Z numbers have four digits: a journal holds the public key entry and at most 9999 daily
// files. A listing that goes on past that is a printer repeating itself.
constexpr int MAX_JOURNAL_ENTRIES = 10000;

}  // namespace

int listJournal(Session* s, std::vector<JournalEntry>* entries) {
  long index = 0;
  for (int listed = 0;; ++listed) {
    if (!command(s, "EJLS=%ld", index)) {
      sayRefused(s, "Dirlist");
      return 1;
    }
    const char* next = field(s, 2);
    const char* size = field(s, 4);
    const char* date = field(s, 5);
    const char* time = field(s, 6);
    const char* name = field(s, 3);
    if (!next || !name || !size || !date || !time) {
      sayMissing(s, "Dirlist", !next ? 2 : !name ? 3 : !size ? 4 : !date ? 5 : 6);
      return 1;
    }
    sayEntry(s, date, time, size, name);
    if (entries) entries->push_back({name, strtoul(size, nullptr, 10), date, time});
    long nextIndex = strtol(next, nullptr, 10);
    if (nextIndex < 0) return 0;
    // Each next index lies beyond the last one, so a listing cannot come back on itself.
    if (nextIndex <= index || nextIndex > INT_MAX || listed + 1 >= MAX_JOURNAL_ENTRIES) {
      say(s, "Dirlist error: listing does not end\n");
      return 1;
    }
    if (stopRequested(s)) {
      say(s, "\n*** Aborted ***\n");
      return 1;
    }
    index = nextIndex;
  }
}

namespace {

struct stamp_t {
  bool valid = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Journals only under the journal form, the key under its own rule: any other plain name
// could replace one of the tools beside us. A compressed file's name counts too.
bool acceptedName(int n, const char* name, const char* localName) {
  if (n != 0) return isJournalName(name);
  return isKeyName(name) && (strcmp(name, localName) == 0 || !isReservedName(localName));
}

// The compressed transfer unpacked on its way into the file, so that what is stored is
// the plain transfer's file byte for byte. The size is capped: a few kilobytes of gzip
// can unpack to gigabytes.
class Unpacker {
 public:
  Unpacker(Session* s, OutputFile* out, const std::string& path, unsigned long cap)
      : s_(s), out_(out), path_(path), cap_(cap) {
    ready_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;  // gzip framing only
  }
  ~Unpacker() {
    if (ready_) inflateEnd(&z_);
  }
  Unpacker(const Unpacker&) = delete;
  Unpacker& operator=(const Unpacker&) = delete;

  int put(const unsigned char* data, size_t len) {
    if (!ready_) return damaged();
    z_.next_in = const_cast<unsigned char*>(data);
    z_.avail_in = static_cast<uInt>(len);
    for (;;) {
      if (ended_) {
        if (z_.avail_in == 0) return 0;
        // gzip allows members one after another; each one starts afresh.
        if (inflateReset(&z_) != Z_OK) return damaged();
        ended_ = false;
      }
      unsigned char buf[16384];
      z_.next_out = buf;
      z_.avail_out = sizeof buf;
      uInt before = z_.avail_in;
      int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return damaged();
      size_t got = sizeof buf - z_.avail_out;
      if (got > cap_ - written_) {
        say(s_, "EJRZ error: unpacked file larger than %lu bytes\n", cap_);
        return -1;
      }
      if (got > 0 && outputWrite(out_, buf, got, written_) != 0) {
        saySystemError(s_, path_);
        return -1;
      }
      written_ += got;
      if (rc == Z_STREAM_END) {
        ended_ = true;
      } else if (z_.avail_out > 0 || (got == 0 && z_.avail_in == before)) {
        return 0;  // all input taken and nothing pending: the next chunk goes on
      }
    }
  }

  // 0 when the last member ended with the data; the end-of-file answer alone proves
  // nothing about a stream cut short.
  int finish() {
    if (ready_ && ended_ && z_.avail_in == 0) return 0;
    return damaged();
  }

 private:
  int damaged() {
    say(s_, "EJRZ error: damaged compressed data\n");
    return -1;
  }
  Session* s_;
  OutputFile* out_;
  const std::string& path_;
  unsigned long cap_;
  z_stream z_{};
  bool ready_ = false, ended_ = false;
  unsigned long written_ = 0;
};

}  // namespace

int fetchJournal(Session* s, const JournalRequest* req, JournalResult* out) {
  *out = JournalResult{};
  const int n = req->number;
  const bool gzip = req->gzip;
  const bool unpack = gzip && req->storePlain;
  const char* openWord = gzip ? "EJOZ" : "EJOP";
  const char* readWord = gzip ? "EJRZ" : "EJRD";
  const char* closeWord = gzip ? "EJCZ" : "EJCL";

  if (!command(s, "EJFS=%d", n)) {
    out->linkLost = linkFailed(s);
    return 1;
  }
  const char* date = field(s, 4);
  const char* time = field(s, 5);
  if (!date || !time) {
    sayMissing(s, "EJFS", date ? 5 : 4);
    return 1;
  }
  stamp_t stamp;
  stamp.valid = sscanf(date, "%4d.%02d.%02d", &stamp.year, &stamp.month, &stamp.day) == 3;
  sscanf(time, "%02d:%02d:%02d", &stamp.hour, &stamp.minute, &stamp.second);

  if (!command(s, "%s=%d", openWord, n)) {
    sayRefused(s, openWord);
    out->linkLost = linkFailed(s);
    return 1;
  }
  // From here on the printer holds the file open: every path sends the close word.
  const char* totalText = field(s, 4);
  const char* name = field(s, 5);
  char localName[MAX_LOCAL_NAME + 1];
  int nameCheck =
      name ? makeLocalName(name, gzip && !unpack ? ".gz" : "", localName) : NAME_ILLEGAL;
  if (!totalText || !name) {
    sayMissing(s, openWord, totalText ? 5 : 4);
  } else if (nameCheck != NAME_OK || !acceptedName(n, name, localName)) {
    sayBadName(s, openWord, nameCheck != NAME_OK ? nameCheck : NAME_ILLEGAL);
  } else {
    out->localName = localName;
    out->path = req->dir.empty() ? out->localName : req->dir + "/" + out->localName;
    const std::string& path = out->path;
    say(s, "current file: %s\n", localName);
    OutputFile file;
    if (outputCreate(&file, path.c_str()) != 0) {
      saySystemError(s, path);
    } else {
      Unpacker unpacker(s, &file, path, req->maxPlainSize);
      transfer_t t{readWord, gzip, !gzip, strtoul(totalText, nullptr, 0), nullptr};
      if (unpack) {
        t.put = [&](const unsigned char* data, size_t len, unsigned long) {
          return unpacker.put(data, len);
        };
      } else {
        t.put = [&](const unsigned char* data, size_t len, unsigned long offset) {
          if (outputWrite(&file, data, len, offset) == 0) return 0;
          saySystemError(s, path);
          return -1;
        };
      }
      int result = readChunks(s, &t);
      out->transferred = t.transferred;
      if (result == XFER_ABORTED) out->aborted = true;
      command(s, "%s", closeWord);
      if (result == XFER_DONE && unpack && unpacker.finish() != 0) result = XFER_FAILED;
      // An incomplete file is dropped and an earlier copy stays as it was.
      if (result != XFER_DONE) {
        outputDiscard(&file);
      } else if (outputCommit(&file) != 0) {
        saySystemError(s, path);
      } else {
        out->written = true;
        if (stamp.valid)
          platform::setFileTimeLocal(path.c_str(), stamp.year, stamp.month, stamp.day, stamp.hour,
                                     stamp.minute, stamp.second);
      }
      say(s, "\n");
      out->linkLost = result == XFER_LINK_LOST;
      return out->written ? 0 : 1;
    }
  }
  command(s, "%s", closeWord);
  return 1;
}

}  // namespace download
