// The scripted printers the downloader's tests talk to, and what those tests share: each
// answer is chosen by the test, so refusals, damaged chunks and hostile names are exact.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <sstream>

#include "codec/base64.h"
#include "download/download.h"
#include "download/tests/helpers.h"
#include "gtest/gtest.h"

namespace dltest {

// Field escaping as the printer applies it to values.
inline std::string escape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    // Example: "a;b" becomes "a\x3Bb". The loop variable is unsigned so that bytes from 0x80 up do
    // not compare as negative and get escaped; they pass unchanged.
    if (c < 0x20 || c == ';' || c == '=' || c == '\\') {
      // Backslash, x, two digits and the closing zero fill the five bytes exactly.
      char buf[5];
      snprintf(buf, sizeof buf, "\\x%02X", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

inline std::string base64(const std::string& bytes, bool vamorAlphabet) {
  // Room for padding and a closing zero: 64 bytes give 85 + 8 = 93 places for 88 characters. The
  // resize below cuts the rest.
  std::string out(bytes.size() * 4 / 3 + 8, '\0');
  auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
  int n = vamorAlphabet ? b64encVamor(src, bytes.size(), out.data(), out.size())
                        : b64enc(src, bytes.size(), out.data(), out.size());
  out.resize(static_cast<size_t>(n));
  return out;
}

inline std::string pattern(size_t n, unsigned seed = 7) {
  std::string s(n, '\0');
  // The i / 256 term shifts each page of 256 bytes by one; without it all pages would be equal and
  // a block stored at the wrong page would go unnoticed. With seed 7, byte 0 is 7 and byte 256 is
  // 8. A shorter pattern is the beginning of a longer one with the same seed.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed + i / 256) & 0xFF);
  return s;
}

inline bool startsWith(const std::string& s, const std::string& p) {
  return s.rfind(p, 0) == 0;
}

// The names in dir, sorted.
inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  // The directory iterator promises no order, and callers compare the list element by element.
  std::sort(names.begin(), names.end());
  return names;
}

inline int intAfter(const std::string& cmd) {
  // "EJLS=2" gives 2. Without "=", npos + 1 wraps to 0 and the whole command is parsed, which
  // gives 0 for one that starts with a letter.
  return atoi(cmd.c_str() + cmd.find('=') + 1);
}

class DownloadTest : public ::testing::Test {
 protected:
  TempDir pipeDir;
  TempDir work;
  // Empty until serve() is called. Declared after pipeDir, so it is destroyed before the directory
  // its socket path lies in.
  std::optional<ScriptedPrinter> printer;

  // A second call destroys the earlier printer before it makes the new one. Tests pass std::ref of
  // a printer struct to keep its state in their own object, where they can still change it.
  void serve(ScriptedPrinter::Handler h) { printer.emplace(pipeDir / "vamor", std::move(h)); }
  RunResult run(const std::vector<std::string>& args, int stdinFd = -1) {
    return runDownload(args, {work.str(), {"VAMOR_PIPE_DIR=" + pipeDir.str()}, stdinFd});
  }
  // Needs a printer: call serve() first.
  std::vector<std::string> sent() const { return printer->commands(); }
};

// A printer memory of the given size that answers any address below 64 KiB, or with
// endsAtSize only those below its size, the last block cut at the size.
struct MemoryPrinter {
  // Without endsAtSize only its size counts, because the blocks then come from pattern(0x10000).
  // The two agree when this is itself a pattern with the default seed.
  std::string memory;
  std::string d64 = "ok";  // "ok", "refused" or "broken"
  bool endsAtSize = false;
  std::string operator()(const std::string& cmd) const {
    if (startsWith(cmd, "DSP=")) return "DSP";
    // Must come before the prefix test below, which would take -1 for a block address.
    if (cmd == "DMP=2;-1") {
      char buf[32];
      snprintf(buf, sizeof buf, "DMP=2;%X", static_cast<unsigned>(memory.size()));
      return buf;
    }
    bool b64 = startsWith(cmd, "D64=2;");
    if (!b64 && !startsWith(cmd, "DMP=2;")) return "RC=255";
    if (b64 && d64 == "refused") return "RC=255";
    // Addresses are decimal in the command and hexadecimal in the answer: "DMP=2;64" is answered
    // with "DMP=2;40;". Both prefixes are six characters long.
    unsigned addr = static_cast<unsigned>(atoi(cmd.c_str() + 6));
    if (endsAtSize && addr >= memory.size()) return "RC=89";
    std::string block = pattern(0x10000).substr(addr, 64);
    // With 100 bytes of memory, the block at 64 holds 36.
    if (endsAtSize) block = memory.substr(addr, 64);
    char head[32];
    snprintf(head, sizeof head, "%s=2;%X;", b64 ? "D64" : "DMP", addr);
    if (b64 && d64 == "broken") return head + std::string("AB!D");
    return head + (b64 ? base64(block, true) : hexUpper(block));
  }
};

// Keeps the order and the repeats, so a block asked for in base64 and again in hexadecimal appears
// twice. The size query is left out.
inline std::vector<unsigned> blockAddresses(const std::vector<std::string>& cmds) {
  std::vector<unsigned> out;
  for (const auto& c : cmds)
    if ((startsWith(c, "DMP=2;") || startsWith(c, "D64=2;")) && c != "DMP=2;-1")
      out.push_back(static_cast<unsigned>(atoi(c.c_str() + 6)));
  return out;
}

// A real pseudo-terminal on standard input, so ESC reaches the program as a key press.
struct Pty {
  int master = -1, slave = -1;
  Pty() {
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("pty");
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  // Returns once the key can be read, so the program sees it at its next poll however
  // busy the machine is.
  void press(char c) {
    (void)!write(master, &c, 1);
    // In line mode a lone ESC is not readable before a line end, so this wait also covers the time
    // until the program has switched the terminal. It gives up after ten seconds without reporting
    // it.
    pollfd p{slave, POLLIN, 0};
    poll(&p, 1, 10000);
  }
};

struct JournalFile {
  std::string name;
  std::string content;
  std::string date = "2026.03.14";
  std::string time = "09:26:53";
};

// A printer journal; the hooks let a test change single answers.
struct JournalPrinter {
  std::map<int, JournalFile> files;
  // Raw bytes per answer, counted before escaping: 1500 bytes go out as 700, 700 and 100, followed
  // by an empty read.
  size_t chunk = 700;
  // An empty result lets the printer answer as usual. A given answer replaces that step entirely,
  // so the offset does not move.
  std::function<std::optional<std::string>(const std::string&)> hook;

  // Number of the open file, or -1. The offset and the compressed flag below belong to it and are
  // set anew by each successful open.
  int current = -1;
  size_t offset = 0;
  bool compressed = false;

  std::string operator()(const std::string& cmd) {
    if (hook)
      if (auto a = hook(cmd)) return *a;
    if (startsWith(cmd, "EJLS=")) {
      int i = intAfter(cmd);
      // Finds the first number not below i. With files 1 and 3, asking for 2 gives file 3; the
      // answer repeats the 2 and names -1 as the next number.
      auto it = files.upper_bound(i - 1);
      if (it == files.end()) return "RC=321";
      auto next = std::next(it);
      const JournalFile& f = it->second;
      return "EJLS=" + std::to_string(i) + ";" +
             std::to_string(next == files.end() ? -1 : next->first) + ";" + escape(f.name) + ";" +
             std::to_string(f.content.size()) + ";" + f.date + ";" + f.time;
    }
    if (startsWith(cmd, "EJFS=")) {
      auto it = files.find(intAfter(cmd));
      if (it == files.end()) return "RC=1";
      return "EJFS=" + std::to_string(it->first) + ";" + std::to_string(it->second.content.size()) +
             ";" + escape(it->second.name) + ";" + it->second.date + ";" + it->second.time;
    }
    if (startsWith(cmd, "EJOP=") || startsWith(cmd, "EJOZ=")) {
      auto it = files.find(intAfter(cmd));
      if (it == files.end()) return "RC=311";
      current = it->first;
      offset = 0;
      // The fourth letter tells EJOP from EJOZ. The encoding of later reads follows this flag, not
      // the read command used.
      compressed = cmd[3] == 'Z';
      return cmd.substr(0, 4) + "=" + std::to_string(current) + ";0;x;" +
             std::to_string(it->second.content.size()) + ";" + escape(it->second.name);
    }
    if (cmd == "EJRD" || cmd == "EJRZ") {
      if (current < 0) return "RC=312";
      const std::string& c = files[current].content;
      std::string part = c.substr(offset, chunk);
      std::string a = cmd + "=" + std::to_string(offset) + ";" + std::to_string(part.size());
      // At the end of the file the length is 0 and the data field is missing, as in "EJRD=8;0".
      if (!part.empty()) a += ";" + (compressed ? base64(part, false) : escape(part));
      offset += part.size();
      return a;
    }
    if (cmd == "EJCL" || cmd == "EJCZ") {
      current = -1;
      return "RC=0";
    }
    return "RC=255";
  }
};

inline std::string plainProgress(long offset, long total) {
  double percent = total ? offset * 100.0 / total : 100.0;
  // One mark per two percent, rounded down: 700 of 1500 is 46.67%, so 23 marks and 27 spaces. The
  // offset must not exceed the total, or the count of spaces turns negative. An empty file counts
  // as 100%.
  int bar = static_cast<int>(percent / 2);
  char buf[128];
  snprintf(buf, sizeof buf, "%8ld %6.2f%% [%s%s]\r", offset, percent,
           std::string(static_cast<size_t>(bar), '=').c_str(),
           std::string(static_cast<size_t>(50 - bar), ' ').c_str());
  return buf;
}

struct FilePrinter {
  std::vector<std::string> entries;  // "name;size;date;time"
  // Sent as it stands, so a test can put any name in it. The 9 is the length of the content below;
  // change both together.
  std::string openAnswer = "FSOP=/log/day.txt;0;x;9;/log/day.txt";
  std::string content = pattern(9);
  size_t listed = 0;
  size_t offset = 0;
  std::string operator()(const std::string& cmd) {
    if (startsWith(cmd, "FSLS=")) {
      // Naming the directory restarts the listing, then falls through to the next test, which
      // gives the first entry. A bare FSLS gives the following ones until RC=321.
      listed = 0;
      if (cmd != "FSLS=/log") return "RC=321";
    }
    if (startsWith(cmd, "FSLS"))
      return listed < entries.size() ? "FSLS=" + entries[listed++] : "RC=321";
    if (startsWith(cmd, "FSOP=")) {
      offset = 0;
      return cmd == "FSOP=/log/day.txt" ? openAnswer : "RC=311";
    }
    if (cmd == "FSRD") {
      // Nine bytes arrive as 4, 4 and 1, then an empty read ends the file.
      std::string part = content.substr(offset, 4);
      std::string a = "FSRD=" + std::to_string(offset) + ";" + std::to_string(part.size());
      if (!part.empty()) a += ";" + base64(part, false);
      offset += part.size();
      return a;
    }
    return cmd == "FSCL" ? "RC=0" : "RC=255";
  }
};

// How a path looks without following links: kind, mode, and content or link target.
inline std::string describe(const std::filesystem::path& p) {
  struct stat st;
  // Uses lstat so that a link is described itself, even when its target is missing.
  if (lstat(p.c_str(), &st) != 0) return "absent";
  if (S_ISLNK(st.st_mode)) return "link -> " + std::filesystem::read_symlink(p).string();
  char mode[8];
  snprintf(mode, sizeof mode, "%04o ", st.st_mode & 07777);
  if (S_ISDIR(st.st_mode)) return std::string("dir ") + mode;
  return (S_ISREG(st.st_mode) ? "file " : "other ") + std::string(mode) + readFile(p);
}

// Every path under dir, links not followed, with what describe() says of it.
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> out;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    out[std::filesystem::relative(e.path(), dir).string()] = describe(e.path());
  return out;
}

// The mode a new file of mode 0644 gets here.
inline mode_t plainMode() {
  // The mask can only be read by setting it, so it is put back at once. With mask 077 the result
  // is 0600.
  mode_t mask = umask(0);
  umask(mask);
  return 0644 & ~mask;
}

// One printer for every writer: journal, file-system and memory commands.
struct AnyPrinter {
  JournalPrinter ej;
  FilePrinter fs;
  MemoryPrinter mem{pattern(0x100)};
  std::string operator()(const std::string& cmd) {
    if (startsWith(cmd, "EJ")) return ej(cmd);
    if (startsWith(cmd, "FS")) return fs(cmd);
    // Commands of neither family go to the memory printer, which answers RC=255 to those it does
    // not know.
    return mem(cmd);
  }
};

inline std::vector<std::string> withPort(const std::vector<std::string>& args) {
  std::vector<std::string> all{"-pkuv:"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

}  // namespace dltest
