// The start-up check that keeps a program from running off a network share.
#pragma once

#include <string_view>

namespace platform {

// A path that begins with two slashes or two backslashes names a network location.
bool isNetworkPath(std::string_view path);

// True when `dir` lies on a network file system (NFS, CIFS/SMB). A directory that cannot
// be examined counts as local: the path check above has already run.
bool isOnNetworkFileSystem(const char* dir);

}  // namespace platform
