#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "download/download.h"
#include "download/exchange.h"

namespace download {

int open(Session* s, const char* port, int speed) {
  close(s);
  s->port = port ? port : "";
  s->speed = speed;
  s->open = vamorOpen(s->port.c_str(), speed) != 0;
  return s->open ? 0 : 1;
}

void close(Session* s) {
  if (!s->open) return;
  vamorClose();
  s->open = false;
}

int reopen(Session* s) {
  std::string port = s->port;
  return open(s, port.c_str(), s->speed);
}

int command(Session* s, const char* format, ...) {
  // Formatted here and sent as it is: the program binds only vamorCommand of the library's
  // command functions, and it takes no argument list.
  char text[VAMOR_COMMAND_LEN + 1];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (n < 0 || static_cast<size_t>(n) >= sizeof text) {
    // Longer than any command the library sends; it would refuse it as well.
    s->answer = AnswerRecord{};
    s->answer.result = {VAMOR_RC_OVERFLOW, SEVERITY_ERROR, "command too long"};
    return 0;
  }
  int accepted = vamorCommand(&s->answer, "%s", text);
  s->lineBytes += strnlen(s->answer.text, sizeof s->answer.text);
  return accepted;
}

const char* field(const Session* s, int n) {
  // The field table ends with a null entry; never look past the fields the answer holds.
  const AnswerRecord& a = s->answer;
  if (n < 0 || n >= a.fieldCount || n >= static_cast<int>(std::size(a.fields))) return nullptr;
  return a.fields[n].value;
}

namespace {

void sayText(Session* s, const char* format, va_list args) {
  if (!s->listener.text) return;
  va_list again;
  va_copy(again, args);
  char small[256];
  int n = vsnprintf(small, sizeof small, format, args);
  if (n < 0) {
    va_end(again);
    return;
  }
  if (static_cast<size_t>(n) < sizeof small) {
    s->listener.text(std::string_view(small, static_cast<size_t>(n)));
  } else {
    std::string big(static_cast<size_t>(n) + 1, '\0');
    vsnprintf(big.data(), big.size(), format, again);
    big.resize(static_cast<size_t>(n));
    s->listener.text(big);
  }
  va_end(again);
}

}  // namespace

void say(Session* s, const char* format, ...) {
  va_list args;
  va_start(args, format);
  sayText(s, format, args);
  va_end(args);
}

void sayRefused(Session* s, const char* label) {
  say(s, "%s error: %d (%s)\n", label, s->answer.result.code,
      s->answer.result.message ? s->answer.result.message : "");
}

void sayMissing(Session* s, const char* label, int n) {
  say(s, "%s error: answer lacks field %d\n", label, n);
}

void saySystemError(Session* s, const std::string& name) {
  int e = errno;
  std::string line = name + ": " + strerror(e);
  if (s->listener.systemError) s->listener.systemError(line);
}

void sayProgress(Session* s, unsigned long done, unsigned long expected) {
  if (s->listener.progress) s->listener.progress(done, expected);
}

bool stopRequested(Session* s) {
  return s->listener.stop && s->listener.stop();
}

// A directory line; an entry with a control character is never printed, as a line break
// in it would add lines of the printer's choosing to the list the window reads.
void sayEntry(Session* s, const char* date, const char* time, const char* size, const char* name) {
  if (hasControl(date) || hasControl(time) || hasControl(size) || hasControl(name))
    sayBadName(s, "Dirlist", NAME_ILLEGAL);
  else
    say(s, "%s %s %8s %s\n", date, time, size, name);
}

void sayBadName(Session* s, const char* label, int why) {
  if (why == NAME_TOO_LONG)
    say(s, "%s error: file name too long\n", label);
  else
    say(s, "%s error: illegal file name\n", label);
}

}  // namespace download
