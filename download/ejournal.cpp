#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "download/download.h"
#include "download/outfile.h"
#include "download/transfer.h"
#include "platform/filetime.h"

namespace {

// Z numbers have four digits: a journal holds the public key entry and at most 9999 daily
// files. A listing that goes on past that is a printer repeating itself.
constexpr int MAX_JOURNAL_ENTRIES = 10000;

}  // namespace

int listJournal(std::vector<std::string>* names) {
  long index = 0;
  for (int listed = 0;; ++listed) {
    if (!vamorCommand(&answer, "EJLS=%ld", index)) {
      printRefused("Dirlist");
      return 1;
    }
    const char* next = field(2);
    const char* size = field(4);
    const char* date = field(5);
    const char* time = field(6);
    const char* name = field(3);
    if (!next || !name || !size || !date || !time) {
      printMissing("Dirlist", !next ? 2 : !name ? 3 : !size ? 4 : !date ? 5 : 6);
      return 1;
    }
    printEntry(date, time, size, name);
    if (names) names->emplace_back(name);
    long nextIndex = strtol(next, nullptr, 10);
    if (nextIndex < 0) return 0;
    // Each next index lies beyond the last one, so a listing cannot come back on itself.
    if (nextIndex <= index || nextIndex > INT_MAX || listed + 1 >= MAX_JOURNAL_ENTRIES) {
      fputs("Dirlist error: listing does not end\n", stdout);
      return 1;
    }
    if (escPressed()) {
      fputs("\n*** Aborted ***\n", stdout);
      return 1;
    }
    index = nextIndex;
  }
}

namespace {

struct stamp_t {
  bool valid = false;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Journals only under the journal form, the key under its own rule: any other plain name
// could replace one of the tools beside us. A compressed file's name counts too.
bool acceptedName(int n, const char* name, const char* localName) {
  if (n != 0) return isJournalName(name);
  return isKeyName(name) && (strcmp(name, localName) == 0 || !isReservedName(localName));
}

}  // namespace

bool getJournal(int n, bool gzip, bool* aborted, bool* written) {
  if (written) *written = false;
  const char* openWord = gzip ? "EJOZ" : "EJOP";
  const char* readWord = gzip ? "EJRZ" : "EJRD";
  const char* closeWord = gzip ? "EJCZ" : "EJCL";

  if (!vamorCommand(&answer, "EJFS=%d", n)) return answer.result.code >= 0;
  const char* date = field(4);
  const char* time = field(5);
  if (!date || !time) {
    printMissing("EJFS", date ? 5 : 4);
    return true;
  }
  stamp_t stamp;
  stamp.valid = sscanf(date, "%4d.%02d.%02d", &stamp.year, &stamp.month, &stamp.day) == 3;
  sscanf(time, "%02d:%02d:%02d", &stamp.hour, &stamp.minute, &stamp.second);

  if (!vamorCommand(&answer, "%s=%d", openWord, n)) {
    printRefused(openWord);
    return answer.result.code >= 0;
  }
  // From here on the printer holds the file open: every path sends the close word.
  const char* totalText = field(4);
  const char* name = field(5);
  char localName[MAX_LOCAL_NAME + 1];
  int nameCheck = name ? makeLocalName(name, gzip ? ".gz" : "", localName) : NAME_ILLEGAL;
  if (!totalText || !name) {
    printMissing(openWord, totalText ? 5 : 4);
  } else if (nameCheck != NAME_OK || !acceptedName(n, name, localName)) {
    printBadName(openWord, nameCheck != NAME_OK ? nameCheck : NAME_ILLEGAL);
  } else {
    unsigned long total = strtoul(totalText, nullptr, 0);
    printf("current file: %s\n", localName);
    OutputFile out;
    if (outputCreate(&out, localName) != 0) {
      perror(localName);
    } else {
      transfer_t t{readWord, gzip, !gzip, total, &out, localName};
      int result = readChunks(&t);
      if (result == XFER_ABORTED) *aborted = true;
      vamorCommand(&answer, "%s", closeWord);
      // An incomplete file is dropped and an earlier copy stays as it was.
      if (result != XFER_DONE) {
        outputDiscard(&out);
      } else if (outputCommit(&out) != 0) {
        perror(localName);
      } else {
        if (written) *written = true;
        if (stamp.valid)
          platform::setFileTimeLocal(localName, stamp.year, stamp.month, stamp.day, stamp.hour,
                                     stamp.minute, stamp.second);
      }
      fputs("\n", stdout);
      return result != XFER_LINK_LOST;
    }
  }
  vamorCommand(&answer, "%s", closeWord);
  return true;
}

int getJournals(const settings_t* s) {
  bool aborted = false;
  for (int n = s->first; n <= s->last && !aborted; ++n) {
    if (!getJournal(n, s->gzip, &aborted)) break;
    if (n == s->last) break;  // a last number of INT_MAX must not wrap
  }
  return 1;
}
