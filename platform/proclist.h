// Process list walk: is a program of a given name running on this machine?
#pragma once

#include <string_view>

namespace platform {

// True when at least one process's executable name equals `name`, ASCII case ignored.
// A Windows-style name ending in ".exe" also matches the bare Linux name ("kuv.exe" finds
// "kuv"). `procRoot` is the process file system; tests may point it at a fake tree.
bool isProcessRunning(std::string_view name, const char* procRoot = "/proc");

}  // namespace platform
