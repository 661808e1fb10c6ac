/*
 * Downloads what an audit needs from the printer into one directory, over a single session. The
 * memory image comes first, then the journal listing, then each listed journal in turn. A shared
 * status stops the later transfers after a failure but still lets control reach the close of the
 * session.
 */
#include "audit/fetch.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "download/session.h"
#include "journal/journal.h"

namespace audit {

namespace {

void say(const std::string& text) {
  std::fprintf(stderr, "vamor-audit: %s\n", text.c_str());
}

}  // namespace

int downloadPrinter(const std::string& port, const std::string& dir) {
  // Creates the last component of the path only; a missing parent is an error. A directory left by
  // an earlier download is used again.
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    say(dir + ": " + std::strerror(errno));
    return 1;
  }
  // The downloader's progress and messages go to standard error.
  download::Session session;
  session.listener.text = [](std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stderr);
  };
  session.listener.systemError = [](std::string_view line) {
    // A string_view need not end in a null byte, so its length is passed along.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
  };
  if (download::open(&session, port.c_str(), 38400) != 0) {
    say("cannot open the printer port " + port);
    return 1;
  }
  int status = 0;
  download::DumpRequest image;
  image.memType = 2;
  image.output = dir + "/eprom.bin";
  download::DumpResult dumped;
  if (download::dumpMemory(&session, &image, &dumped) != 0) {
    say("the fiscal memory could not be fetched");
    status = 1;
  }
  std::vector<download::JournalEntry> names;
  if (status == 0 && download::listJournal(&session, &names) != 0) {
    say("the printer's journal directory could not be read");
    status = 1;
  }
  int fetched = 0;
  for (size_t i = 0; status == 0 && i < names.size(); ++i) {
    int n = journal::zNumberFromName(names[i].name);
    if (n <= 0) continue;  // the key entry; the fiscal memory holds the key the audit uses
    // The count runs over the whole listing, key entry included: with that entry first and three
    // journals after it, the first line shown is "journal 2 of 4".
    std::fprintf(stderr, "journal %zu of %zu\n", i + 1, names.size());
    download::JournalRequest req;
    req.number = n;
    req.dir = dir;
    download::JournalResult got;
    download::fetchJournal(&session, &req, &got);
    if (!got.written) {
      say("journal " + std::to_string(n) + " (" + names[i].name + ") could not be fetched" +
          (got.linkLost ? ": the link is lost" : ""));
      status = 1;
    }
    // A journal can be written and the transfer still be marked aborted. It is counted, but no
    // further one is asked for.
    if (got.aborted) status = 1;
    fetched += got.written;
  }
  download::close(&session);
  if (status == 0)
    std::fprintf(stderr, "fetched eprom.bin and %d journals into %s\n", fetched, dir.c_str());
  return status;
}

}  // namespace audit
