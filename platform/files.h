// Files written whole under a temporary name and then put in place, so that a broken
// write never leaves half a file where a complete one was, and nothing is ever written
// through a link. Descriptors are the C library's; the data is written as it is (binary).
#pragma once

#include <cstddef>
#include <string>

namespace platform {

// 0 when nothing is at path or a regular file is; -1 with errno otherwise (EISDIR for a
// directory, EEXIST for a link or any other kind of file), which is never followed.
int checkReplaceable(const char* path);

// Creates path as a new file for writing: never through a link, not inherited by child
// processes, with mode less the umask (Windows: a normal file). Descriptor, or -1 with
// errno (EEXIST when something is there already).
int createNewFile(const char* path, int mode = 0644);

// Creates a new file beside target to be written whole and then moved onto it: named
// ".NAME.XXXXXX" in target's directory, so that the move stays on one file system; hidden,
// and with no "." in its random part, so never a name the tools look for. Sets *temp to
// its name; descriptor, or -1 with errno.
int createBeside(const char* target, int mode, std::string* temp);

// Writes len bytes at offset; 0, or -1 with errno.
int writeAt(int fd, const void* data, size_t len, unsigned long long offset);
int closeFile(int fd);

// Moves from onto to, replacing a file there; a link at to is replaced, not followed.
// 0, or -1 with errno.
int replaceFile(const char* from, const char* to);
int removeFile(const char* path);  // 0, or -1 with errno

// Bytes from the system's random source; when it has none yet, from the process id and
// a counter (enough for names that an exclusive create checks anyway).
void randomBytes(void* out, size_t n);

// A file that an interrupted program removes on its way out (Ctrl+C, and on Linux
// SIGINT, SIGTERM and SIGHUP): one at a time, the latest registered.
void removeOnInterrupt(const char* path);  // registers path (a copy is kept)
void keepOnInterrupt(const char* path);    // unregisters it, when it is the one registered
// Installs the removal; a handler installed before (the console's) still runs after it,
// and an interruption ignored at start stays ignored.
void installInterruptCleanup();

// Holds the removal off while a file and its registration change together, so that an
// interruption never finds a file that is not registered yet or any more. Nests.
class InterruptGuard {
 public:
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

}  // namespace platform
