#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "download/download.h"
#include "download/exchange.h"
#include "download/outfile.h"
#include "download/transfer.h"

namespace download {

namespace {

// The most entries one directory of the printer's file system can hold; a listing that
// goes on past it is a printer repeating itself.
constexpr size_t MAX_FS_ENTRIES = 4096;

}  // namespace

int listFiles(Session* s, const char* path) {
  if (!command(s, "FSLS=%s", path)) {
    sayRefused(s, "Dirlist");
    // A printer status is an empty directory; a failed link is no listing at all.
    return linkFailed(s) ? 1 : 0;
  }
  // Names in one directory are unique: a name seen again means the listing starts over.
  std::set<std::string> seen;
  for (;;) {
    const char* name = field(s, 1);
    const char* size = field(s, 2);
    const char* date = field(s, 3);
    const char* time = field(s, 4);
    if (!name || !size || !date || !time) {
      sayMissing(s, "Dirlist", !name ? 1 : !size ? 2 : !date ? 3 : 4);
      return 1;
    }
    if (seen.size() >= MAX_FS_ENTRIES || !seen.insert(name).second) {
      say(s, "Dirlist error: listing does not end\n");
      return 1;
    }
    sayEntry(s, date, time, size, name);
    if (stopRequested(s)) {
      say(s, "\n*** Aborted ***\n");
      return 1;
    }
    if (!command(s, "FSLS")) {
      // A printer status ends the directory; a failed link ends it early.
      if (!linkFailed(s)) return 0;
      sayRefused(s, "Dirlist");
      return 1;
    }
  }
}

int fetchFile(Session* s, const char* path, const std::string& dir) {
  if (!command(s, "%s=%s", "FSOP", path)) {
    sayRefused(s, "FSOP");
    return 1;
  }
  // The printer holds the file open from here on: every path sends "FSCL".
  const char* totalText = field(s, 4);
  const char* name = field(s, 5);
  char localName[MAX_LOCAL_NAME + 1];
  std::string target;
  OutputFile out;
  int result = XFER_FAILED;
  if (!totalText || !name) {
    sayMissing(s, "FSOP", totalText ? 5 : 4);
  } else {
    // The printer may send a path; only its last part names the local file.
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    int nameCheck = makeLocalName(base, ".gz", localName);
    // The printer's own name counts too: unpacking "ostrel-sk.gz" would give "ostrel-sk".
    if (nameCheck == NAME_OK && (isReservedName(base) || isReservedName(localName)))
      nameCheck = NAME_ILLEGAL;
    if (nameCheck == NAME_OK) target = dir.empty() ? localName : dir + "/" + localName;
    if (nameCheck != NAME_OK) {
      sayBadName(s, "FSOP", nameCheck);
    } else if (outputCreate(&out, target.c_str()) != 0) {
      saySystemError(s, target);
    } else {
      say(s, "Downloading: %s\n", localName);
      transfer_t t{"FSRD", true, false, strtoul(totalText, nullptr, 0), nullptr};
      t.put = [&](const unsigned char* data, size_t len, unsigned long offset) {
        if (outputWrite(&out, data, len, offset) == 0) return 0;
        saySystemError(s, target);
        return -1;
      };
      result = readChunks(s, &t);
    }
  }
  command(s, "FSCL");
  // Only a whole file replaces an earlier copy.
  if (result == XFER_DONE && outputCommit(&out) != 0) saySystemError(s, target);
  return 1;
}

}  // namespace download
