// The communication log: one text file per weekday, reused a week later.
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>

#include <array>
#include <cstring>
#include <ctime>

#include "platform/clock.h"
#include "platform/wallclock.h"
#include "vamorctl/internal.h"
#include "vamorctl/vamorctl.h"

namespace {

constexpr size_t kNameMax = 4096;

struct LogState {
  FILE* file = nullptr;
  std::array<char, kNameMax> baseName{};
  std::tm opened{};
  uint32_t logStartTick = 0;
  uint32_t commandStartTick = 0;
  uint32_t lastRawTick = 0;
  vamorctl::Direction lastDir = vamorctl::Direction::Unset;
  const char* lastState = "";
  const char* state = "-";
  bool suspended = false;
  std::array<char, kNameMax + 8> path{};  // the weekday file written to
  bool failureReported = false;           // since logging was last started
};

LogState g;

constexpr const char* kControlNames[32] = {
    "<NUL>", "<SOH>", "<STX>", "<ETX>", "<EOT>", "<ENQ>", "<ACK>", "<BEL>",
    "<BS>",  "<HT>",  "<LF>",  "<VT>",  "<FF>",  "<CR>",  "<SO>",  "<SI>",
    "<DLE>", "<DC1>", "<DC2>", "<DC3>", "<DC4>", "<NAK>", "<SYN>", "<ETB>",
    "<CAN>", "<EM>",  "<SUB>", "<ESC>", "<FS>",  "<GS>",  "<RS>",  "<US>"};

bool writing() {
  return g.file != nullptr && !g.suspended;
}

// A log that cannot be opened or written (a read-only directory, a full disk) would stay
// silently empty: the first failure is said on the error stream, as perror says it.
void reportFailure(int err) {
  if (g.failureReported) return;
  g.failureReported = true;
  fprintf(stderr, "%s: %s\n", g.path.data(), strerror(err));
}

void flush() {
  errno = 0;
  if (fflush(g.file) != 0 || ferror(g.file)) reportFailure(errno ? errno : EIO);
}

void timeStamp(char* out, size_t n) {
  std::tm tm{};
  platform::localTime(platform::wallNow(), &tm);
  if (strftime(out, n, "%Y.%m.%d %H:%M:%S", &tm) == 0) out[0] = '\0';
}

// "%9.3f %5ld %-4.4s " with the seconds since the log start, the milliseconds since the
// command start and the state name.
void linePrefix() {
  uint32_t now = platform::tickMs();
  fprintf(g.file, "\n%9.3f %5ld %-4.4s ", static_cast<double>(now - g.logStartTick) / 1000.0,
          static_cast<long>(now - g.commandStartTick), g.state);
}

void writeSeparator() {
  fputs("-----------------------------\n", g.file);
}

// The file of a weekday: the base name with its extension replaced by "%03d".
bool weekdayFileName(int weekday, char* out, size_t n) {
  const char* base = g.baseName.data();
  const char* slash = strrchr(base, '/');
  const char* dot = strrchr(base, '.');
  size_t stem = (dot && (!slash || dot > slash)) ? static_cast<size_t>(dot - base) : strlen(base);
  int len = snprintf(out, n, "%.*s.%03d", static_cast<int>(stem), base, weekday);
  return len > 0 && static_cast<size_t>(len) < n;
}

// The rest of a log line after its prefix: the formatted text and the line end.
void writeLine(const char* format, va_list ap) {
  vfprintf(g.file, format, ap);
  fputc('\n', g.file);
  flush();
}

}  // namespace

namespace vamorctl {

void logSetState(const char* name) {
  g.state = name;
}
const char* logState() {
  return g.state;
}
void logCommandStart() {
  g.commandStartTick = platform::tickMs();
}

void logRaw(Direction dir, const void* bytes, size_t count) {
  if (!writing() || count == 0) return;
  uint32_t now = platform::tickMs();
  if (g.lastDir == Direction::Unset) {
    char stamp[64];
    timeStamp(stamp, sizeof stamp);
    fputs(stamp, g.file);
  }
  if (dir != g.lastDir || now - g.lastRawTick >= 20 || strcmp(g.state, g.lastState) != 0) {
    linePrefix();
    fputs(dir == Direction::Out ? "OUT\t" : "IN \t", g.file);
  }
  g.lastRawTick = now;
  g.lastDir = dir;
  g.lastState = g.state;
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  for (size_t i = 0; i < count; ++i) {
    if (p[i] < 0x20) {
      fputs(kControlNames[p[i]], g.file);
    } else {
      fputc(p[i], g.file);
    }
  }
  flush();
}

}  // namespace vamorctl

extern "C" int vamorStartLogging(const char* name) {
  if (g.file) {
    fclose(g.file);
    g.file = nullptr;
  }
  if (name) {
    size_t len = strlen(name);
    // A name that does not fit is refused rather than cut to another file's name.
    if (len == 0 || len >= g.baseName.size() - 8) return 0;
    memcpy(g.baseName.data(), name, len + 1);
  }
  if (g.baseName[0] == '\0') return 0;
  time_t now = platform::wallNow();
  if (!platform::localTime(now, &g.opened)) return 0;
  char* path = g.path.data();
  if (!weekdayFileName(g.opened.tm_wday, path, g.path.size())) return 0;
  if (name) g.failureReported = false;

  const char* mode = "w";
  time_t mtime;
  if (platform::fileModTime(path, &mtime)) {
    std::tm then{};
    // Last week's file of this weekday starts afresh; today's is appended to.
    if (platform::localTime(mtime, &then) && then.tm_wday == g.opened.tm_wday &&
        now - mtime <= 86400) {
      mode = "a";
    }
  }
  g.file = fopen(path, mode);
  if (!g.file) {
    reportFailure(errno);
    return 0;
  }
  vamorLogMessage("Start logging");
  vamorLogRevision("VamorCTL", vamorCtlRevision());
  g.logStartTick = platform::tickMs();
  vamorLogResult(nullptr);
  return 1;
}

extern "C" void vamorStopLogging(void) {
  if (!g.file) return;
  vamorLogMessage("Stop logging\n");
  fclose(g.file);
  g.file = nullptr;
}

extern "C" void vamorLogMessage(const char* format, ...) {
  if (!writing() || !format) return;
  char stamp[64];
  timeStamp(stamp, sizeof stamp);
  fprintf(g.file, "%s\t", stamp);
  va_list ap;
  va_start(ap, format);
  writeLine(format, ap);
  va_end(ap);
}

extern "C" void vamorLogGeneral(const char* format, ...) {
  if (!writing() || !format) return;
  linePrefix();
  va_list ap;
  va_start(ap, format);
  writeLine(format, ap);
  va_end(ap);
}

extern "C" void vamorLogResult(const ErrorEntry* result) {
  if (!writing()) return;
  if (result) {
    const char* verdict = result->severity == SEVERITY_OK        ? "OK"
                          : result->severity == SEVERITY_WARNING ? "WARNING"
                                                                 : "ERROR";
    linePrefix();
    fprintf(g.file, "RC=%03d %s (%s)\n", result->code, verdict,
            result->message ? result->message : "");
  }
  writeSeparator();
  g.lastDir = vamorctl::Direction::Unset;
  flush();
  if (result) {
    std::tm now{};
    // The command that crossed midnight is the last one in the old day's file.
    if (platform::localTime(platform::wallNow(), &now) && now.tm_wday != g.opened.tm_wday) {
      vamorStartLogging(nullptr);
    }
  }
}

extern "C" void vamorLogRevision(const char* name, const char* revision) {
  if (!writing()) return;
  char copy[256];
  snprintf(copy, sizeof copy, "%s", revision ? revision : "");
  const char* words[3] = {nullptr, nullptr, nullptr};
  int n = 0;
  char* save = nullptr;
  for (char* w = strtok_r(copy, " ", &save); w && n < 3; w = strtok_r(nullptr, " ", &save)) {
    words[n++] = w;
  }
  const char* shown = revision ? revision : "";
  if (n >= 3 && strcmp(words[0], "$Id:") == 0) {
    shown = words[2];
  } else if (n >= 2 && strcmp(words[0], "$Revision:") == 0) {
    shown = words[1];
  }
  char stamp[64];
  timeStamp(stamp, sizeof stamp);
  fprintf(g.file, "%s\t%s [%s]\n", stamp, name ? name : "", shown);
  flush();
}

extern "C" int vamorLogSuspend(void) {
  int previous = g.suspended ? 1 : 0;
  g.suspended = true;
  return previous;
}

extern "C" int vamorLogResume(void) {
  int previous = g.suspended ? 1 : 0;
  g.suspended = false;
  return previous;
}
