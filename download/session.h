// The downloader as a library: one printer link and the transfers download offers, each
// returning a result value. download's main, vamor-audit's visit and the tests use it
// alike. Nothing here prints, changes the working directory or touches a process-wide
// stream: what download prints comes to the caller through Listener::text.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "vamorctl/vamorctl.h"

namespace download {

// What a session tells its user while it works; any member may be left empty.
struct Listener {
  // download's standard-output text as it comes, progress lines with their carriage returns;
  // download's main writes it to standard output and flushes after a text ending in "\r",
  // which is where the program always flushed.
  std::function<void(std::string_view text)> text;
  // A system error about a local file, "name: reason" (download prints it on standard error).
  std::function<void(std::string_view line)> systemError;
  // Bytes of the current transfer so far, and those announced (0 when unknown), as they cross.
  std::function<void(unsigned long done, unsigned long expected)> progress;
  // Polled after every block, chunk and listing entry; true stops the transfer (ESC in
  // download, Ctrl-C in the audit).
  std::function<bool()> stop;
};

// One open link. The printer link library keeps one link per process, so at most one
// Session is open at a time.
struct Session {
  AnswerRecord answer{};  // the last command's answer
  Listener listener;
  std::string port;  // as given to open
  int speed = 0;     // as asked (0: the serial speed search)
  bool open = false;
  unsigned long lineBytes = 0;  // answer bytes received so far (for rates and the report)
  // Set once the printer refused a base64 block: memory is read in hexadecimal from then on.
  bool base64Refused = false;
};

// 0 when the link is open, 1 when not. close may be called on a closed session.
int open(Session* s, const char* port, int speed);
void close(Session* s);
// Closes and opens the same link again, after the link was lost; 0 or 1 as open.
int reopen(Session* s);

// ---- Memory ----------------------------------------------------------------------------
struct DumpRequest {
  int memType = 1;
  unsigned base = 0, end = 0;  // -b, -e/-s
  bool base64 = false;         // -6
  std::string output;          // file written (replaced only when the image is complete)
};
struct DumpResult {
  int status = 0;          // download's exit status for the dump: 0, 1, 2 (memory type) or 3
  unsigned long size = 0;  // the size the printer reported (0: none)
  unsigned long end = 0;   // the end address used
  bool aborted = false;    // stopped by Listener::stop
};
// The image is complete, and replaces the file, when every byte from the base up to the
// reported size arrived at its address (without a size: up to the end address); a block
// refused past the size ends the dump quietly.
int dumpMemory(Session* s, const DumpRequest* req, DumpResult* out);  // returns out->status

// Reads [addr, addr + len) of memory memType into buf (len bytes), in base64 blocks where the
// printer takes them, hexadecimal otherwise; no file, no text. 0 when every byte arrived,
// else 1 (the link lost: s->answer.result.code < 0), 2 stopped.
int readMemory(Session* s, int memType, unsigned long addr, unsigned char* buf, size_t len);
// The memory's size as the printer reports it ("DMP=%d;-1"), 0 when it reports none.
unsigned long memorySize(Session* s, int memType);

// ---- Journals ----------------------------------------------------------------------------
struct JournalEntry {
  std::string name;        // as the printer lists it
  unsigned long size = 0;  // as listed
  std::string date, time;  // as listed: "2012.06.20", "21:05:09"
};
// The directory; 0 when the printer reported its end, 1 otherwise (the lines download -l
// prints go to Listener::text as they come, the entries to *entries).
int listJournal(Session* s, std::vector<JournalEntry>* entries);

// Largest file a compressed transfer may unpack to; a day's journal is some 15 KB.
inline constexpr unsigned long kMaxPlainJournal = 32ul << 20;

struct JournalRequest {
  int number = 0;
  bool gzip = false;        // EJOZ/EJRZ/EJCZ
  bool storePlain = false;  // with gzip: unpack and store as the plain transfer would
  std::string dir;          // where the file goes; empty: the working directory
  unsigned long maxPlainSize = kMaxPlainJournal;  // with storePlain: larger is refused
};
struct JournalResult {
  bool written = false;           // the file is whole and in place
  bool linkLost = false;          // a command failed on the link itself
  bool aborted = false;           // stopped by Listener::stop
  std::string localName;          // the name written; empty when the printer's name was refused
  std::string path;               // dir + "/" + localName (localName alone when dir is empty)
  unsigned long transferred = 0;  // data bytes that crossed (compressed when gzip)
};
// 0 when written, else 1; download -j's lines go to Listener::text.
int fetchJournal(Session* s, const JournalRequest* req, JournalResult* out);

// ---- Printer file system ----------------------------------------------------------------
int listFiles(Session* s, const char* path);                          // download -d's exit status
int fetchFile(Session* s, const char* path, const std::string& dir);  // download -D's

}  // namespace download
