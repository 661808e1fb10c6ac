// The command API: opening a link by its kind, commands, and the answer split into fields.
#include "vamorctl/vamorctl.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include <cctype>
#include <climits>
#include <cstring>

#include "vamorctl/frame.h"
#include "vamorctl/internal.h"

namespace vamorctl {
namespace {

// Chooses a link by the prefix of the port name, sends commands over it and turns each answer into
// fields and a status. vamorOpen stores the chosen link in currentLink, which close, the queries
// and the commands then go through. vamorCommand formats its text for vamorCommand2, which clears
// the record, lets the link fill the text and has splitAnswer derive fields and result. Without a
// link the text stays empty, which splitAnswer reports as VAMOR_RC_NOT_OPEN.
const Link* currentLink = nullptr;

// Each link kind by the prefix of its port names. The serial line takes the whole name
// ("COM1(9600,N,8,1)", "com:/dev/ttyUSB0"), the others the text after the prefix.
struct LinkKind {
  // Must be lower case: hasPrefix lowers only the name's characters.
  std::string_view prefix;
  bool wholeName;
  const Link* link;
};
constexpr LinkKind kLinkKinds[] = {
    {"com", true, &serialLink},
    {"pipe:", false, &pipeLink},
    {"kuv:", false, &pipeLink},
    {"tcp:", false, &tcpLink},
};

// ---- answers --------------------------------------------------------------------------

// The integer at the start of a status field: optional sign and digits, 0 without digits.
// Values beyond int are not a status the table knows.
int statusCode(const char* s) {
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  long long v = 0;
  while (*s >= '0' && *s <= '9') {
    v = v * 10 + (*s++ - '0');
    // Checked after each digit, so v never grows far enough to overflow long long.
    if (v > INT_MAX) return VAMOR_RC_UNKNOWN;
  }
  return static_cast<int>(negative ? -v : v);
}

// Strips the frame characters from the text, then cuts up a copy, so the text itself stays whole.
// "RC=26;NOP" gives the fields "RC", "26" and "NOP" and the table row for 26, a warning.
void splitAnswer(AnswerRecord* r, ExchangeResult ended) {
  r->text[VAMOR_ANSWER_LEN] = '\0';
  char* begin = r->text;
  if (params.start != 0 && *begin == params.start) ++begin;
  size_t len = strlen(begin);
  if (params.end != 0) {
    if (const char* e = static_cast<const char*>(memchr(begin, params.end, len))) {
      len = static_cast<size_t>(e - begin);
    }
  }
  memmove(r->text, begin, len);
  r->text[len] = '\0';
  memcpy(r->split, r->text, len + 1);

  r->fieldCount = 0;
  memset(r->fields, 0, sizeof r->fields);
  char* p = r->split;
  char* const end = r->split + len;
  // The last table entry always ends the table, so at most 63 fields; the rest is dropped.
  while (p < end && r->fieldCount < VAMOR_FIELD_SLOTS - 1) {
    // Only the first field may end at '=': "A=b=c" gives "A" and "b=c".
    char* stop = r->fieldCount == 0 ? strpbrk(p, "=;") : strchr(p, ';');
    char* next = end;
    if (stop) {
      *stop = '\0';
      // Taken before decoding, which rewrites the field in place and may shorten it.
      next = stop + 1;
    }
    AnswerField& f = r->fields[r->fieldCount++];
    f.length = vamorDecodeString(p);
    f.value = p;
    p = next;
  }

  int code = ended.code;
  if (ended.from == ResultFrom::Answer) {
    if (r->fieldCount == 0) {
      // Nothing came back at all: the link is gone, not a printer status.
      code = VAMOR_RC_NOT_OPEN;
    } else if (r->fields[0].length == 2 && memcmp(r->fields[0].value, "RC", 2) == 0) {
      code = r->fieldCount > 1 ? statusCode(r->fields[1].value) : VAMOR_RC_UNKNOWN;
    } else {
      // An answer that does not begin with RC carries data, so it counts as success.
      code = VAMOR_RC_OK;
    }
  }
  r->result = lookupError(code);
}

}  // namespace

void setLink(const Link* link) {
  currentLink = link;
}

void statusAnswer(char* text, int code) {
  snprintf(text, VAMOR_ANSWER_LEN + 1, "RC=%d;NOP", code);
}

}  // namespace vamorctl

namespace {

bool hasPrefix(std::string_view name, std::string_view prefix) {
  if (name.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(name[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

extern "C" int vamorOpen(const char* name, int speed) {
  if (!name) return 0;
  std::string_view n(name);
  for (const vamorctl::LinkKind& kind : vamorctl::kLinkKinds) {
    if (!hasPrefix(n, kind.prefix)) continue;
    // Set before opening, so a link that fails to open is still the current one. The pipe and TCP
    // links try to connect again at the next command.
    vamorctl::setLink(kind.link);
    return kind.link->open(kind.wholeName ? n : n.substr(kind.prefix.size()), speed);
  }
  return 0;
}

extern "C" void vamorClose(void) {
  vamorStopLogging();
  if (vamorctl::currentLink) vamorctl::currentLink->close();
}

extern "C" int vamorIsOpen(void) {
  return vamorctl::currentLink ? vamorctl::currentLink->isOpen() : 0;
}

extern "C" int vamorGetSpeed(void) {
  return vamorctl::currentLink ? vamorctl::currentLink->speed() : -1;
}

extern "C" int vamorGetMSR(void) {
  return vamorctl::currentLink ? vamorctl::currentLink->modemStatus() : 255;
}

extern "C" int vamorCommand(AnswerRecord* record, const char* format, ...) {
  char command[VAMOR_COMMAND_LEN + 1] = "";
  if (!format) return vamorCommand2(record, command);
  va_list ap;
  va_start(ap, format);
  int n = vsnprintf(command, sizeof command, format, ap);
  va_end(ap);
  if (n < 0) command[0] = '\0';
  return vamorCommand2(record, command);
}

extern "C" int vamorCommand2(AnswerRecord* record, const char* command) {
  if (!record) return SEVERITY_ERROR;
  // The command must not point into the record, since this would wipe it before it is sent.
  memset(record, 0, sizeof *record);
  vamorctl::logCommandStart();
  vamorctl::ExchangeResult ended = vamorctl::answered();
  if (vamorctl::currentLink) {
    ended = vamorctl::currentLink->exchange(record, command ? command : "");
  }
  vamorctl::splitAnswer(record, ended);
  vamorLogResult(&record->result);
  return record->result.severity;
}

// Splits a text the caller has put into the record, without sending anything. The status is in the
// record's result, not in the return value.
extern "C" int vamorAnswer(AnswerRecord* record) {
  if (record) vamorctl::splitAnswer(record, vamorctl::answered());
  return 0;
}

extern "C" int vamorGetStates2(AnswerRecord* record, int* states) {
  if (!states) return vamorCommand2(record, "?ST");
  // Cleared before the command, so states the answer does not supply read as 0: "?ST=1;0;3" sets
  // three values and leaves seven at 0.
  for (int i = 0; i < VAMOR_STATES; ++i) states[i] = 0;
  int severity = vamorCommand2(record, "?ST");
  if (severity == SEVERITY_ERROR) return severity;
  const char* p = record->text;
  if (strncmp(p, "?ST=", 4) != 0) return severity;
  p += 4;
  // Read like "%d;%d;...": stop at the first value that is missing.
  for (int i = 0; i < VAMOR_STATES; ++i) {
    char* after;
    long v = strtol(p, &after, 10);
    if (after == p) break;
    // Where long is wider than int, a larger value is clamped instead of wrapping.
    states[i] = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
    if (*after != ';') break;
    p = after + 1;
  }
  return severity;
}

extern "C" int vamorGetStates(int* states) {
  static AnswerRecord record;
  return vamorGetStates2(&record, states);
}

// Start and end are narrowed to one signed byte, so 200 becomes -56. A 0 makes splitAnswer skip
// the search for that character.
extern "C" void vamorSetCommParam(int start, int end, int checksum) {
  vamorctl::params.start = static_cast<signed char>(start);
  vamorctl::params.end = static_cast<signed char>(end);
  vamorctl::params.checksum = checksum;
}

extern "C" void vamorGetCommParam(int* start, int* end, int* checksum) {
  if (start) *start = vamorctl::params.start;
  if (end) *end = vamorctl::params.end;
  if (checksum) *checksum = vamorctl::params.checksum;
}

extern "C" const char* vamorCtlRevision(void) {
  return "$Revision: 1.44 $";
}
