// The download before an audit: the fiscal memory image and every journal the printer
// lists, fetched through libvamorctl with the downloader's own exchanges and name rules.
#pragma once

#include <string>

namespace audit {

// Fetches into dir (created when missing): eprom.bin as "download -t 2 -o eprom.bin" does,
// then each journal of the listing as "download -j N" does. The downloader's progress and
// messages go to standard error. Returns 0, or 1 after saying which transfer failed.
int downloadPrinter(const std::string& port, const std::string& dir);

}  // namespace audit
