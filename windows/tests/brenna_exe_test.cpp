// brenna.lua run by the Windows build's lua.exe, with hash.dll and quillet.dll beside it,
// gives the verdicts of the Linux lua5.1 with the Linux modules on the same journals, line
// ends aside. Run as an operator runs it: from the deliverable folder, with a Windows path.
#include <gtest/gtest.h>

#include <algorithm>

#include "journal/tests/journal_maker.h"
#include "testsupport/testsupport.h"
#include "windows/tests/wine.h"

namespace {

namespace fs = std::filesystem;
using journal_maker::join;
using testsupport::TempDir;

std::vector<std::string> edited(std::vector<std::string> lines, long lineNo,
                                const std::string& text) {
  lines[lineNo - 1] = text;
  return lines;
}

// Z: is the Linux root under Wine.
std::string windowsPath(const fs::path& p) {
  std::string s = "Z:" + p.string();
  std::replace(s.begin(), s.end(), '/', '\\');
  return s;
}

TEST(BrennaExe, SameVerdictsAsTheLinuxLua) {
  TempDir dir("wbrenna");
  auto j = journal_maker::make({});
  journal_maker::Options big;
  big.documents = 160;  // several of the script's 64 KB read blocks
  long first = j.chainLines[0], second = j.chainLines[1];
  auto changed = edited(j.lines, first + 3, "x");
  auto noArmor = edited(j.lines, 6, "-----BEGIN PGP SIGNED");
  // Bytes a text-mode read would change or end on: CR alone, NUL, Ctrl+Z.
  auto controls = edited(j.lines, first + 3, j.lines[first + 2] + std::string("a\rb\0c\032d", 7));
  auto brokenChain = j.lines;
  brokenChain[second - 1][8] ^= 0x01;
  auto noChainLine = j.lines;
  noChainLine.erase(noChainLine.begin() + first - 1);
  auto blanks = j.lines;
  for (auto& l : blanks) l += " \t";
  auto overlong = j.lines;
  overlong[static_cast<size_t>(second)] += std::string(70000, ' ');
  std::vector<std::string> cut(j.lines.begin(), j.lines.begin() + j.signatureLine - 1);
  // The simulated printer's journals: day 1 genuine, day 2 with a changed amount.
  auto printer = testsupport::makePrinter(dir.path() / "printer",
                                          {"--days", "2", "--seed", "11", "--tamper", "2"});
  ASSERT_EQ(printer.journals.size(), 2u);

  enum Verdict { kValid, kInvalid, kNone };
  struct {
    const char* what;
    std::string text;  // the journal; none: no such file
    Verdict verdict;
  } cases[] = {
      {"genuine, CR LF", join(j.lines, true), kValid},
      {"genuine, LF", join(j.lines, false), kValid},
      {"genuine over several read blocks", join(journal_maker::make(big).lines, true), kValid},
      {"trailing blanks added", join(blanks, true), kValid},
      {"a line of the second document changed", join(changed, true), kInvalid},
      {"CR, NUL and Ctrl+Z inside a line", join(controls, true), kInvalid},
      {"a chain digest changed", join(brokenChain, true), kInvalid},
      {"a chain digest line removed", join(noChainLine, true), kInvalid},
      {"no signed-message line", join(noArmor, true), kInvalid},
      {"a line longer than a read block", join(overlong, true), kInvalid},
      {"cut before the signature", join(cut, true), kInvalid},
      {"printer, genuine day", testsupport::readFile(printer.journals[0]), kValid},
      {"printer, tampered day", testsupport::readFile(printer.journals[1]), kInvalid},
      {"no such file", "", kNone},
  };
  wintest::Wine wine(dir.path());
  std::string lua = wintest::winTool("lua.exe");
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path file = dir / ("day" + std::to_string(n++) + ".ej");
    if (!c.text.empty()) {
      ASSERT_TRUE(testsupport::writeFile(file, c.text));
    }
    auto onLinux = testsupport::run({LUA51, "brenna.lua", file.string()},
                                    testsupport::RunOptions(VAMOR_BIN_DIR));
    auto onWindows =
        wine.run({lua, "brenna.lua", windowsPath(file)}, fs::path(lua).parent_path().string());
    int loneLf = 0;
    std::string out = wintest::unixLines(onWindows.out, &loneLf);
    EXPECT_EQ(loneLf, 0);
    // The first line echoes the name as given.
    std::string winFirst = windowsPath(file) + "\n", linuxFirst = file.string() + "\n";
    ASSERT_EQ(out.substr(0, winFirst.size()), winFirst) << out << onWindows.err;
    ASSERT_EQ(onLinux.out.substr(0, linuxFirst.size()), linuxFirst) << onLinux.err;
    EXPECT_EQ(out.substr(winFirst.size()), onLinux.out.substr(linuxFirst.size()));
    EXPECT_EQ(onWindows.status, onLinux.status) << onWindows.err;
    // And the Linux verdict is the one the case is about.
    const char* verdicts[] = {"\nejFile is valid\n", "\nejFile invalid\n", "\n"};
    EXPECT_NE(onLinux.out.find(verdicts[c.verdict]), std::string::npos) << onLinux.out;
    EXPECT_EQ(onLinux.status == 0, c.verdict != kNone) << onLinux.err;
  }
}

// The modules' own table of cases (MD5 and SHA-1, codecs, wrong arguments) under lua.exe.
TEST(BrennaExe, ModulesPassTheirTestsAndExportTheirEntryPointsAlone) {
  for (const char* module : {"hash", "quillet"}) {
    auto exports = wintest::dllExports(wintest::winTool(std::string(module) + ".dll"));
    EXPECT_EQ(exports, std::set<std::string>{std::string("luaopen_") + module});
  }
  TempDir dir("wmodules");
  wintest::Wine wine(dir.path());
  std::string lua = wintest::winTool("lua.exe");
  auto r =
      wine.run({lua, windowsPath(fs::path(VAMOR_SOURCE_DIR) / "journal/tests/modules_test.lua")},
               fs::path(lua).parent_path().string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "modules ok\r\n") << r.err;
}

}  // namespace
