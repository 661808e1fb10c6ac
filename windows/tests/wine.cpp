/*
 * Runs Windows programs under Wine for the tests and compares what they do with the Linux build.
 * Each Wine object builds its own prefix from a prepared one, and its run and start put the Wine
 * loader before the command and pass the environment that selects that prefix. The prefix has to
 * be complete before the first program starts, and the destructor ends its server. The free
 * functions bring Windows results into a form that compares with Linux ones, and
 * expectSameDownload joins both halves for one download case.
 */
#include "windows/tests/wine.h"

#include <gtest/gtest.h>

namespace wintest {

namespace {

const char* const kWine = VAMOR_WINE;

}  // namespace

std::string winTool(std::string_view name) {
  return (fs::path(VAMOR_WINDOWS_BIN_DIR) / name).string();
}

Wine::Wine(const fs::path& dir, const std::string& com1) : prefix_(dir / "wineprefix") {
  // Hard links for the system's files, which Wine only reads; the registry files, which it
  // rewrites in place, are copies.
  auto r = testsupport::run({"cp", "-al", VAMOR_WINE_BASE_PREFIX, prefix_.string()});
  // Recorded without stopping, since a fatal assertion can't be used in a constructor; the test
  // goes on and fails later.
  EXPECT_EQ(r.status, 0) << "copying the prepared Wine prefix: " << r.err;
  std::error_code ec;
  for (const char* reg : {"system.reg", "user.reg", "userdef.reg"}) {
    // The entry is still a hard link to the prepared prefix's file, so it must go first: copy_file
    // refuses an existing target, and writing through the link would change the prefix other tests
    // start from.
    fs::remove(prefix_ / reg, ec);
    fs::copy_file(fs::path(VAMOR_WINE_BASE_PREFIX) / reg, prefix_ / reg, ec);
    EXPECT_FALSE(ec) << reg << ": " << ec.message();
  }
  // Wine sets up its COM ports when it starts, from this key (a link in dosdevices alone
  // would be replaced by the ports it finds itself).
  if (!com1.empty()) {
    std::string reg = testsupport::readFile(prefix_ / "system.reg");
    // Appended to the private copy made above. With com1 "/dev/pts/5" the last line reads
    // "COM1"="/dev/pts/5".
    reg += "\n[Software\\\\Wine\\\\Ports] 0\n\"COM1\"=\"" + com1 + "\"\n";
    EXPECT_TRUE(testsupport::writeFile(prefix_ / "system.reg", reg));
  }
}

Wine::~Wine() {
  // The prefix's server outlives its last program by a few seconds; end it now.
  testsupport::run({VAMOR_WINESERVER, "-k"}, testsupport::RunOptions("", env()));
}

std::vector<std::string> Wine::env() const {
  // WINEPREFIX ties each command, the server's end included, to this object's prefix. WINEDEBUG
  // keeps Wine's own messages out of the captured output, and the overrides disable mscoree and
  // mshtml, so Wine doesn't offer to install Mono or Gecko.
  return {"WINEPREFIX=" + prefix_.string(), "WINEDEBUG=-all", "WINEDLLOVERRIDES=mscoree,mshtml="};
}

testsupport::RunResult Wine::run(std::vector<std::string> argv, const std::string& cwd,
                                 int timeoutMs) const {
  argv.insert(argv.begin(), kWine);
  testsupport::RunOptions opts(cwd, env());
  opts.timeoutMs = timeoutMs;
  return testsupport::run(argv, opts);
}

// The program lives in this object's prefix, and the destructor kills whatever still runs there,
// so the Wine object should outlive the returned process.
std::unique_ptr<testsupport::Process> Wine::start(std::vector<std::string> argv,
                                                  const std::string& cwd) const {
  argv.insert(argv.begin(), kWine);
  return std::make_unique<testsupport::Process>(argv, testsupport::RunOptions(cwd, env()));
}

std::set<std::string> dllExports(const std::string& path) {
  auto r = testsupport::run({"x86_64-w64-mingw32-objdump", "-p", path});
  EXPECT_EQ(r.status, 0) << r.err;
  // "[Ordinal/Name Pointer] Table" lists "\t[   0] name" up to a blank line.
  std::set<std::string> out;
  bool inTable = false;
  for (const auto& line : testsupport::splitLines(r.out)) {
    if (line.find("[Ordinal/Name Pointer] Table") != std::string::npos) {
      inTable = true;
      continue;
    }
    size_t close = line.find("] ");
    // Ends the table at a blank line or one of another shape, and keeps npos out of the substr
    // below. In "\t[   0] name" the bracket is at 6, so the name starts at 8.
    if (inTable && (line.empty() || close == std::string::npos)) break;
    if (inTable) out.insert(line.substr(close + 2));
  }
  return out;
}

// Drops a CR only when an LF follows, and counts LFs that had none before them: "a\r\nb\n" becomes
// "a\nb\n" with loneLf 1. A CR elsewhere stays and shows up as a difference.
std::string unixLines(std::string_view text, int* loneLf) {
  std::string out;
  *loneLf = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) ++*loneLf;
    out += text[i];
  }
  return out;
}

std::string withDkp(std::string name, const std::string& dkp) {
  // Only the first "DKP" is replaced; a name without it, such as "eprom.bin", comes back
  // unchanged.
  if (auto at = name.find("DKP"); at != std::string::npos) name.replace(at, 3, dkp);
  return name;
}

void expectSameDownload(const Wine& wine, const std::string& link, const DownloadCase& c,
                        const std::string& dkp, const fs::path& linuxDir, const fs::path& winDir,
                        const std::vector<std::string>& linuxEnv) {
  fs::create_directory(linuxDir);
  fs::create_directory(winDir);
  std::vector<std::string> linuxArgv = {testsupport::tool("download"), link};
  std::vector<std::string> winArgv = {winTool("download.exe"), link};
  linuxArgv.insert(linuxArgv.end(), c.args.begin(), c.args.end());
  winArgv.insert(winArgv.end(), c.args.begin(), c.args.end());
  // linuxEnv reaches the Linux run alone; the Windows one gets the prefix's environment.
  auto onLinux = testsupport::run(linuxArgv, testsupport::RunOptions(linuxDir.string(), linuxEnv));
  auto onWindows = wine.run(winArgv, winDir.string());
  EXPECT_EQ(onWindows.status, onLinux.status) << onWindows.out << onWindows.err;
  int loneLf = 0;
  EXPECT_EQ(unixLines(onWindows.out, &loneLf), onLinux.out);
  EXPECT_EQ(loneLf, 0) << "console lines end in CR LF";
  for (const std::string& file : c.files) {
    std::string name = withDkp(file, dkp);
    std::string bytes = testsupport::readFile(linuxDir / name);
    EXPECT_FALSE(bytes.empty()) << name;
    EXPECT_TRUE(testsupport::readFile(winDir / name) == bytes) << name << " differs";
  }
}

}  // namespace wintest
