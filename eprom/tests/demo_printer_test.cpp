// Both tools on the full image of the simulated printer: what they print must agree
// with the printer's own journal files and with gpg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>
#include <string>

#include "eprom/tests/fixture.h"

namespace {

using fixture::readFile;
using fixture::run;
using fixture::TempDir;

// The armor checksum line of a journal file's signature.
std::string journalChecksum(const std::string& ej) {
  size_t end = ej.find("\n-----END PGP SIGNATURE-----");
  if (end == std::string::npos) return "";
  size_t begin = ej.rfind('\n', end - 1);
  std::string line = ej.substr(begin + 1, end - begin - 1);
  if (!line.empty() && line.back() == '\r') line.pop_back();  // journal lines end in CR LF
  return line;
}

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(DemoPrinter, ToolsAgreeWithJournalsAndGpg) {
  TempDir dir;
  constexpr int kDays = 4;
  auto made =
      run("kuv", {"make-printer", "printer", "--days", std::to_string(kDays), "--seed", "11"},
          dir.str());
  ASSERT_EQ(made.status, 0) << made.out;
  std::string dkp = lines(made.out).at(0).substr(5);  // "DKP: ..."
  std::string pdir = dir / "printer";
  ASSERT_EQ(std::filesystem::file_size(pdir + "/eprom.bin"), 4096u * CELL_SIZE);

  auto res = run("ostrel-sk", {"-F", "eprom.bin"}, pdir);
  EXPECT_EQ(res.status, 0);
  EXPECT_EQ(res.out, "FISCALID:" + dkp + "\n");

  // Each closing keeps the checksum of its journal's signature.
  auto all = lines(run("ostrel-sk", {"-s", "0", "eprom.bin"}, pdir).out);
  ASSERT_EQ(all.size(), static_cast<size_t>(kDays));
  auto full = lines(run("ostrel-sk", {"eprom.bin"}, pdir).out);
  ASSERT_EQ(full.size(), static_cast<size_t>(kDays));
  for (int z = 1; z <= kDays; ++z) {
    char name[64];
    std::snprintf(name, sizeof name, "/ej/%s-%04d.ej", dkp.c_str(), z);
    std::string sum = journalChecksum(readFile(pdir + name));
    ASSERT_EQ(sum.size(), 5u) << name;
    res = run("ostrel-sk", {"-s", std::to_string(z), "eprom.bin"}, pdir);
    EXPECT_EQ(res.out, "SIGHASH:" + sum + "\n") << name;
    EXPECT_EQ(all[z - 1], "SIGHASH:" + sum);
    EXPECT_EQ(full[z - 1].substr(full[z - 1].size() - 5), sum);
    EXPECT_NE(full[z - 1].find(";" + std::to_string(z) + ";"), std::string::npos);
  }

  // The exported key imports into gpg and verifies the printer's journal.
  std::string home = dir / "gnupg";
  ASSERT_EQ(mkdir(home.c_str(), 0700), 0);
  res = run("ostrel-sk", {"-k", "eprom.bin"}, pdir);
  ASSERT_EQ(res.status, 0);
  auto key = lines(res.out);
  std::string fpr;
  for (char c : key.at(2).substr(4) + key.at(3).substr(4))
    if (c != ' ') fpr += c;
  { std::ofstream(dir / "key.asc") << res.out; }
  auto gpg = [&](std::vector<std::string> args) {
    std::vector<std::string> argv{"gpg", "--homedir", home, "--batch", "--no-tty", "--status-fd=1"};
    argv.insert(argv.end(), args.begin(), args.end());
    testsupport::RunResult r = testsupport::run(argv, testsupport::RunOptions(dir.str()));
    return std::make_pair(r.shellStatus(), r.out);
  };
  auto [importSt, imported] = gpg({"--import", "key.asc"});
  EXPECT_EQ(importSt, 0);
  EXPECT_NE(imported.find("IMPORT_OK 1 " + fpr + "\n"), std::string::npos) << imported;
  auto [verifySt, verified] = gpg({"--verify", pdir + "/ej/" + dkp + "-0001.ej"});
  EXPECT_EQ(verifySt, 0);
  EXPECT_NE(verified.find("[GNUPG:] VALIDSIG " + fpr + " "), std::string::npos) << verified;
  testsupport::run({"gpgconf", "--homedir", home, "--kill", "all"});

  // The CSV report holds one row per closing with the same check values.
  res = run("ostrel", {"eprom.bin"}, pdir);
  EXPECT_EQ(res.status, 0);
  auto z = lines(readFile(pdir + "/eprom.bin_z.csv"));
  ASSERT_EQ(z.size(), static_cast<size_t>(kDays) + 1);
  for (int k = 1; k <= kDays; ++k) EXPECT_EQ(z[k].substr(z[k].size() - 4), all[k - 1].substr(9));
  auto dph = readFile(pdir + "/eprom.bin_dph.csv");
  EXPECT_NE(dph.find(";" + dkp + ";"), std::string::npos);
}

}  // namespace
