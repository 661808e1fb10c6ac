// Child processes started from an argument vector, never through a shell: a file name
// that came from a printer or an operator stays one argument and can never become a
// command. Redirections and pipes are set up here, by the parent.
#pragma once

#include <sys/types.h>

#include <span>
#include <string>
#include <string_view>

#include "platform/uniquefd.h"

namespace platform {

// Where one standard stream of a child goes.
enum class StreamKind {
  Inherit,  // the parent's own stream
  Null,     // /dev/null, open for reading and writing
  File,     // `path`, read for standard input, created or truncated for output
  Pipe,     // a pipe whose other end the parent gets in Child
};

struct Redirect {
  StreamKind kind = StreamKind::Inherit;
  const char* path = nullptr;  // StreamKind::File only
};

struct Command {
  // argv[0] is the program; without a "/" it is searched on PATH.
  std::span<const char* const> argv;
  // "NAME=value" entries set for the child on top of the parent's environment.
  std::span<const char* const> env = {};
  Redirect in, out, err;
  const char* dir = nullptr;  // working directory of the child; nullptr: the parent's
};

struct Child {
  pid_t pid = -1;
  UniqueFd in;   // write end of the child's standard input pipe
  UniqueFd out;  // read end of its standard output pipe
  UniqueFd err;  // read end of its standard error pipe
};

// Starts a child. Returns 0, or an errno value (ENOENT: program not found) and no child.
int spawn(const Command& command, Child* child);

// Starts `first | second`: the first child's standard output feeds the second child's
// standard input (the commands' `first.out` and `second.in` are not used). On an error
// the child already started is waited for; both records then hold no process.
int spawnPipeline(const Command& first, const Command& second, Child* a, Child* b);

// Closes the parent's pipe ends and waits for the child. *status gets the exit code,
// or 128 + signal number when a signal ended it. Returns 0 or an errno value.
int waitChild(Child* child, int* status);

// Reads until end of file. Returns 0 or an errno value.
int readAll(int fd, std::string* out);

// Writes everything; a reader that went away gives EPIPE, never a SIGPIPE.
int writeAll(int fd, std::string_view data);

// Runs a child with standard output captured into *out and waits for it.
int runCapture(const Command& command, std::string* out, int* status);

// The directory of the running executable, without a trailing "/"; empty if unknown.
std::string executableDir();

}  // namespace platform
