// Windows pipe names on this platform: "//./pipe/NAME" (or with backslashes) is the
// AF_UNIX socket DIR/NAME, DIR being $VAMOR_PIPE_DIR, else $XDG_RUNTIME_DIR/vamor,
// else /tmp/vamor-UID. Any other path is a socket path as it stands.
#pragma once

#include <cstddef>
#include <string_view>

namespace platform {

// Writes the directory that holds the pipe sockets. 0 on success, -1 when it does not fit.
int pipeDirectory(char* out, size_t outSize);

// Maps a pipe name to its socket path. 0 on success; -1 when the result does not fit,
// the name is empty, or the pipe NAME is not a plain file name ("", ".", "..", or holding
// a separator) so that a pipe name can never point outside DIR.
int pipeSocketPath(std::string_view pipeName, char* out, size_t outSize);

// The directory that holds the socket at socketPath: DIR for a mapped pipe name, else
// the path's own directory ("." for a bare name). 0, or -1 when it does not fit.
int socketDirectory(const char* socketPath, char* out, size_t outSize);

// Whether a client may trust the sockets in dir: anyone who can write there can put a
// socket of their own in place of the gateway's. 0 when dir (links followed) is a
// directory owned by this user or root with no group or other write bit; -1 with errno:
// EPERM another owner, EACCES writable by others, ENOTDIR, or what stat gives.
int checkPipeDirectory(const char* dir);

// Creates DIR with mode 0700, or accepts an existing one that is a real directory owned
// by this user (its mode is then narrowed to 0700). 0 on success; -1 with errno set
// (EPERM for a directory of another user, ENOTDIR for anything not a directory).
int preparePipeDirectory(const char* dir);

}  // namespace platform
