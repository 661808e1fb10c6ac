#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include "download/download.h"
#include "download/outfile.h"
#include "download/transfer.h"

namespace {

// The most entries one directory of the printer's file system can hold; a listing that
// goes on past it is a printer repeating itself.
constexpr size_t MAX_FS_ENTRIES = 4096;

}  // namespace

int listFiles(const char* path) {
  if (!vamorCommand(&answer, "FSLS=%s", path)) {
    printRefused("Dirlist");
    // A printer status is an empty directory; a failed link is no listing at all.
    return answer.result.code < 0 ? 1 : 0;
  }
  // Names in one directory are unique: a name seen again means the listing starts over.
  std::set<std::string> seen;
  for (;;) {
    const char* name = field(1);
    const char* size = field(2);
    const char* date = field(3);
    const char* time = field(4);
    if (!name || !size || !date || !time) {
      printMissing("Dirlist", !name ? 1 : !size ? 2 : !date ? 3 : 4);
      return 1;
    }
    if (seen.size() >= MAX_FS_ENTRIES || !seen.insert(name).second) {
      fputs("Dirlist error: listing does not end\n", stdout);
      return 1;
    }
    printEntry(date, time, size, name);
    if (escPressed()) {
      fputs("\n*** Aborted ***\n", stdout);
      return 1;
    }
    if (!vamorCommand(&answer, "FSLS")) {
      // A printer status ends the directory; a failed link ends it early.
      if (answer.result.code >= 0) return 0;
      printRefused("Dirlist");
      return 1;
    }
  }
}

int getFile(const char* path) {
  if (!vamorCommand(&answer, "%s=%s", "FSOP", path)) {
    printRefused("FSOP");
    return 1;
  }
  // The printer holds the file open from here on: every path sends "FSCL".
  const char* totalText = field(4);
  const char* name = field(5);
  char localName[MAX_LOCAL_NAME + 1];
  OutputFile out;
  int result = XFER_FAILED;
  if (!totalText || !name) {
    printMissing("FSOP", totalText ? 5 : 4);
  } else {
    // The printer may send a path; only its last part names the local file.
    const char* slash = strrchr(name, '/');
    const char* base = slash ? slash + 1 : name;
    int nameCheck = makeLocalName(base, ".gz", localName);
    // The printer's own name counts too: unpacking "ostrel-sk.gz" would give "ostrel-sk".
    if (nameCheck == NAME_OK && (isReservedName(base) || isReservedName(localName)))
      nameCheck = NAME_ILLEGAL;
    if (nameCheck != NAME_OK) {
      printBadName("FSOP", nameCheck);
    } else if (outputCreate(&out, localName) != 0) {
      perror(localName);
    } else {
      printf("Downloading: %s\n", localName);
      transfer_t t{"FSRD", true, false, strtoul(totalText, nullptr, 0), &out, localName};
      result = readChunks(&t);
    }
  }
  vamorCommand(&answer, "FSCL");
  // Only a whole file replaces an earlier copy.
  if (result == XFER_DONE && outputCommit(&out) != 0) perror(localName);
  return 1;
}
