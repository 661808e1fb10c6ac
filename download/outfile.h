// A local file written from printer data. It is built under a temporary name beside its
// target and moved onto the target only once complete, so a broken transfer never leaves
// half a file behind, an earlier copy survives it, and whatever else sits at the name (a
// link, a directory) is never written through or replaced.
#pragma once

#include <cstddef>
#include <string>

#include "platform/uniquefd.h"

struct OutputFile {
  std::string target;
  std::string temp;  // empty when there is no temporary file
  platform::UniqueFd fd;
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();  // discards what was not committed
};

// Creates the temporary file for target, mode 0644 less the umask. -1 with errno set on
// failure; a target that exists and is no regular file gives EISDIR or EEXIST.
int outputCreate(OutputFile* f, const char* target);

// Writes len bytes at offset of the temporary file; -1 with errno set.
int outputWrite(OutputFile* f, const void* data, size_t len, unsigned long offset);

// Closes the temporary file and renames it onto the target, when the target is still
// absent or a regular file; -1 with errno set otherwise, the temporary file then removed.
int outputCommit(OutputFile* f);

// Closes and removes the temporary file; the target stays as it was.
void outputDiscard(OutputFile* f);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary file being written before the
// program ends by that signal; a handler installed before (the console's, which gives
// the terminal back) still runs. Call after platform::consoleInit(), which installs its
// own handlers unconditionally. A signal ignored at start stays ignored. The program
// writes one file at a time, and only the latest temporary file is removed.
void outputRemoveOnSignals();
