// varnel-sk as a process, on printers made by the data maker, with the real ostrel-sk
// and gpg. Every report is compared byte for byte.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/process.h"
#include "testsupport/testsupport.h"

namespace fs = std::filesystem;

namespace {

using testsupport::makePrinter;
using testsupport::Printer;
using testsupport::readFile;
using testsupport::runIn;
using testsupport::splitLines;
using testsupport::TempDir;
using Result = testsupport::RunResult;

// The values a journal file carries, read here with rules of the test's own.
struct JournalFacts {
  std::string keyID;    // the last 16 digits of the header's fingerprint
  std::string dkp;      // from the file name
  std::string sigHash;  // the line before "-----END PGP SIGNATURE-----"
  std::string digestKeyID;
};

// The key ID that a digest of the whole decoded key block gives, decoded and digested
// with OpenSSL rather than with the tool's own code.
std::string sha1KeyIdOfBase64(std::string b64) {
  size_t pads = 0;
  while (b64.size() % 4 != 0) {
    b64 += '=';
    ++pads;
  }
  std::string raw(b64.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(raw.data()),
                          reinterpret_cast<const unsigned char*>(b64.data()),
                          static_cast<int>(b64.size()));
  EXPECT_GE(n, 0);
  raw.resize(static_cast<size_t>(n) - pads);
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(raw.data(), raw.size(), md, &len, EVP_sha1(), nullptr);
  char hex[17];
  for (int i = 0; i < 8; ++i) std::snprintf(hex + 2 * i, 3, "%02X", md[12 + i]);
  return hex;
}

JournalFacts factsOf(const fs::path& journal) {
  JournalFacts f;
  std::vector<std::string> lines = splitLines(readFile(journal));
  std::string fpr, keyB64;
  bool inKey = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& l = lines[i];
    if (l.rfind("Key:", 0) == 0 && i + 1 < lines.size()) fpr = l.substr(4) + lines[i + 1];
    if (l == "-----END PGP SIGNATURE-----") f.sigHash = lines[i - 1];
    if (l == "- -----BEGIN PGP PUBLIC KEY BLOCK-----") {
      inKey = true;
      ++i;  // the armor's blank line
      continue;
    }
    if (inKey && l.rfind("=", 0) == 0) inKey = false;
    if (inKey) keyB64 += l;
  }
  fpr.erase(std::remove(fpr.begin(), fpr.end(), ' '), fpr.end());
  EXPECT_EQ(fpr.size(), 40u) << journal;
  f.keyID = fpr.substr(fpr.size() >= 16 ? fpr.size() - 16 : 0);
  f.dkp = journal.filename().string().substr(0, 16);
  f.digestKeyID = sha1KeyIdOfBase64(keyB64.substr(0, keyB64.find('=')));
  return f;
}

struct Expected {
  std::string promKeyID, ejKeyID, promFiscalID, ejFiscalID, promSigHash, ejSigHash;
  int znumInternal = 0, znumExternal = 0;
  std::vector<std::string> errors;
};

std::string reportText(const Expected& e) {
  std::string t = "     prom.keyID: " + e.promKeyID + "\n" + "       ej.keyID: " + e.ejKeyID +
                  "\n" + "  prom.fiscalID: " + e.promFiscalID + "\n" +
                  "    ej.fiscalID: " + e.ejFiscalID + "\n" + "   prom.sigHash: " + e.promSigHash +
                  "\n" + "     ej.sigHash: " + e.ejSigHash + "\n" +
                  "ej.znumInternal: " + std::to_string(e.znumInternal) + "\n" +
                  "ej.znumExternal: " + std::to_string(e.znumExternal) + "\n\n";
  for (const std::string& err : e.errors) t += "          error: " + err + "\n";
  t += e.errors.empty() ? "Everything is OK\n" : "Checking failed\n";
  return t;
}

// What a journal of printer `p` checked against its own image reports when all is well.
Expected allGood(const JournalFacts& f, int znum) {
  return Expected{f.keyID, f.keyID, f.dkp, f.dkp, f.sigHash, f.sigHash, znum, znum, {}};
}

const char* kOwnership = "ej file does not belong to  prom";
const char* kZMismatch = "ej filename invalid (Z number mismatch)";
const char* kSigHash = "signature hash invalid";
const char* kChanged = "ej.content changed";

// gpg-agent, dirmngr and friends whose command line names `dir`.
std::vector<std::string> daemonsOf(const std::string& dir) {
  std::vector<std::string> found;
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::string pid = e.path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string cmdline = readFile(e.path() / "cmdline");
    if (cmdline.empty()) continue;  // kernel threads and zombies
    std::string argv0 = fs::path(cmdline.c_str()).filename().string();
    std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
    bool daemon =
        argv0 == "gpg-agent" || argv0 == "dirmngr" || argv0 == "keyboxd" || argv0 == "scdaemon";
    if (daemon && cmdline.find(dir) != std::string::npos) found.push_back(pid + " " + cmdline);
  }
  return found;
}

// Printers are made once per test program, each on first use.
TempDir& printersDir() {
  static TempDir dir("varnel_printers");
  return dir;
}

// Day 2 is tampered with after signing; day 3 has its Z label in code page 1250.
const Printer& printerA() {
  static const Printer p =
      makePrinter(printersDir().path() / "a",
                  {"--days", "3", "--seed", "11", "--tamper", "2", "--z-label-cp1250", "3"});
  return p;
}

// The same printer two days in: the Z record of day 3 is not there yet.
const Printer& printerAEarly() {
  static const Printer p =
      makePrinter(printersDir().path() / "a-early", {"--days", "2", "--seed", "11"});
  return p;
}

const Printer& printerB() {
  static const Printer p = makePrinter(printersDir().path() / "b", {"--days", "1", "--seed", "12"});
  return p;
}

class Varnel : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = std::make_unique<TempDir>("varnel_run");
    a_ = &printerA();
  }

  const fs::path& work() const { return work_->path(); }

  // Copies the image and a journal into the working directory, as the window program
  // has them, and runs the tool there.
  Result check(const fs::path& eprom, const fs::path& journal, const std::string& name = "") {
    std::string ejName = name.empty() ? journal.filename().string() : name;
    fs::copy_file(eprom, work() / "eprom.bin", fs::copy_options::overwrite_existing);
    fs::copy_file(journal, work() / ejName, fs::copy_options::overwrite_existing);
    std::string tool = testsupport::tool("varnel-sk");
    return runIn(work(), {tool.c_str(), "eprom.bin", ejName.c_str()});
  }

  const Printer* a_ = nullptr;
  std::unique_ptr<TempDir> work_;
};

TEST_F(Varnel, UntouchedJournalWithItsZRecord) {
  ASSERT_EQ(a_->journals.size(), 3u);
  JournalFacts f = factsOf(a_->journals[0]);
  Result r = check(a_->eprom(), a_->journals[0]);
  EXPECT_EQ(r.out, reportText(allGood(f, 1)));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(splitLines(r.out).size(), 10u);

  struct stat st;
  ASSERT_EQ(stat((work() / "tmp").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Varnel, SameJournalUnderAnotherZNumber) {
  JournalFacts f = factsOf(a_->journals[0]);
  Result r = check(a_->eprom(), a_->journals[0], f.dkp + "-0003.ej");
  Expected e = allGood(f, 1);
  e.znumExternal = 3;
  e.errors = {kZMismatch};
  EXPECT_EQ(r.out, reportText(e));
  EXPECT_EQ(r.status, 2);
}

TEST_F(Varnel, ChangedDocumentLine) {
  JournalFacts f = factsOf(a_->journals[1]);
  Result r = check(a_->eprom(), a_->journals[1]);
  // Key ID and DKP of lines 1 and 3 come from the BADSIG line; the Z record still
  // holds the signature's checksum.
  Expected e = allGood(f, 2);
  e.ejSigHash = "(untrustworthy)";
  e.errors = {kChanged};
  EXPECT_EQ(r.out, reportText(e));
  EXPECT_EQ(r.status, 2);
}

TEST_F(Varnel, JournalOfAnotherPrinter) {
  JournalFacts mine = factsOf(a_->journals[0]);
  JournalFacts other = factsOf(printerB().journals[0]);
  ASSERT_NE(mine.dkp, other.dkp);
  Expected e{mine.keyID,
             other.digestKeyID,
             mine.dkp,
             other.dkp,
             mine.sigHash,
             "(untrustworthy)",
             1,
             1,
             {kOwnership, kSigHash, kChanged}};
  Result r = check(a_->eprom(), printerB().journals[0]);
  EXPECT_EQ(r.out, reportText(e));
  EXPECT_EQ(r.status, 2);

  // A "DKP: " line after the signature is not read: nothing vouches for it.
  fs::path forged = work() / "forged";
  fs::copy_file(printerB().journals[0], forged);
  std::ofstream(forged, std::ios::app) << " \t  DKP: 0000111122223333\r\n";
  r = check(a_->eprom(), forged, printerB().journals[0].filename().string());
  EXPECT_EQ(r.out, reportText(e));
}

TEST_F(Varnel, ZLabelInCodePage1250) {
  std::string text = readFile(a_->journals[2]);
  ASSERT_NE(text.find("Denn\xE1 uz\xE1vierka \xE8.:"), std::string::npos);
  Result r = check(a_->eprom(), a_->journals[2]);
  EXPECT_EQ(r.out, reportText(allGood(factsOf(a_->journals[2]), 3)));
  EXPECT_EQ(r.status, 0);
}

TEST_F(Varnel, MissingZRecord) {
  JournalFacts f = factsOf(a_->journals[2]);
  Result r = check(printerAEarly().eprom(), a_->journals[2]);
  Expected e = allGood(f, 3);
  e.promSigHash = "(null)";
  e.errors = {kSigHash};
  EXPECT_EQ(r.out, reportText(e));
  EXPECT_EQ(r.status, 2);
}

TEST_F(Varnel, SecondRunStartsFromAnEmptyKeyring) {
  Result first = check(a_->eprom(), a_->journals[0]);
  ASSERT_EQ(first.status, 0) << first.out;
  ASSERT_TRUE(fs::exists(work() / "tmp" / "pubring.kbx"));
  // Printer A's key is still in ./tmp; with B's image it must no longer vouch for A's
  // journal.
  JournalFacts mine = factsOf(a_->journals[0]);
  JournalFacts other = factsOf(printerB().journals[0]);
  Result second = check(printerB().eprom(), a_->journals[0]);
  Expected e{other.keyID,
             mine.digestKeyID,
             other.dkp,
             mine.dkp,
             other.sigHash,
             "(untrustworthy)",
             1,
             1,
             {kOwnership, kSigHash, kChanged}};
  EXPECT_EQ(second.out, reportText(e));
  EXPECT_EQ(second.status, 2);
  // And back: a third run is as good as the first.
  Result third = check(a_->eprom(), a_->journals[0]);
  EXPECT_EQ(third.out, first.out);
}

TEST_F(Varnel, JournalNameIsOnlyAName) {
  JournalFacts f = factsOf(a_->journals[0]);
  const std::string names[] = {
      "x y;$(touch PWNED)&|`touch PWNED2`'\"<>*?-0001.ej",
      "-0-0001.ej",  // would be an option to gpg or ostrel-sk
  };
  for (const std::string& name : names) {
    Result r = check(a_->eprom(), a_->journals[0], name);
    EXPECT_EQ(r.out, reportText(allGood(f, 1))) << name;
    EXPECT_EQ(r.status, 0) << name;
    fs::remove(work() / name);
  }
  EXPECT_FALSE(fs::exists(work() / "PWNED"));
  EXPECT_FALSE(fs::exists(work() / "PWNED2"));
}

TEST_F(Varnel, UsageAndMissingFiles) {
  std::string tool = testsupport::tool("varnel-sk");
  Result r = runIn(work(), {tool.c_str(), "eprom.bin"});
  EXPECT_EQ(r.out, "usage: varnel-sk epromfile ejfile\n");
  EXPECT_EQ(r.status, 1);

  r = runIn(work(), {tool.c_str(), "none.bin", "none.ej"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "none.bin: No such file or directory\n");
  EXPECT_EQ(r.status, 1);

  fs::copy_file(a_->eprom(), work() / "eprom.bin");
  r = runIn(work(), {tool.c_str(), "eprom.bin", "none.ej"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "none.ej: No such file or directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_FALSE(fs::exists(work() / "tmp"));  // nothing touched before the checks

  fs::create_directory(work() / "dir.ej");
  r = runIn(work(), {tool.c_str(), "eprom.bin", "dir.ej"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "dir.ej: Is a directory\n");
  EXPECT_EQ(r.status, 1);
}

TEST_F(Varnel, KeyringDirectoryThatIsALinkIsRefused) {
  TempDir elsewhere("varnel_elsewhere");
  fs::create_directory_symlink(elsewhere.path(), work() / "tmp");
  Result r = check(a_->eprom(), a_->journals[0]);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "./tmp: Not a directory\n");
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(Varnel, OstrelSkBesideTheToolElseInTheWorkingDirectory) {
  // A copy of the tool with no ostrel-sk beside it.
  fs::path alone = work() / "alone";
  fs::create_directory(alone);
  fs::copy_file(testsupport::tool("varnel-sk"), alone / "varnel-sk");
  fs::copy_file(a_->eprom(), work() / "eprom.bin");
  fs::copy_file(a_->journals[0], work() / a_->journals[0].filename());
  std::string tool = (alone / "varnel-sk").string();
  std::string ej = a_->journals[0].filename().string();

  Result r = runIn(work(), {tool.c_str(), "eprom.bin", ej.c_str()});
  EXPECT_EQ(r.err,
            "./ostrel-sk: No such file or directory\n"
            "./ostrel-sk: No such file or directory\n");
  std::vector<std::string> lines = splitLines(r.out);
  // No key imported, no checksum fetched: checks 1, 3 and 4 fail.
  ASSERT_EQ(lines.size(), 13u) << r.out;
  EXPECT_EQ(lines[0], "     prom.keyID: ");
  EXPECT_EQ(lines[4], "   prom.sigHash: (null)");
  EXPECT_EQ(lines[5], "     ej.sigHash: (untrustworthy)");
  EXPECT_EQ(lines[12], "Checking failed");
  EXPECT_EQ(r.status, 2);

  fs::create_symlink(testsupport::tool("ostrel-sk"), work() / "ostrel-sk");
  r = runIn(work(), {tool.c_str(), "eprom.bin", ej.c_str()});
  EXPECT_EQ(r.out, reportText(allGood(factsOf(a_->journals[0]), 1)));
  EXPECT_EQ(r.status, 0);
}

TEST_F(Varnel, NoDaemonLeftRunning) {
  std::string dir = work().string();
  // The detector sees an agent started on this home directory ...
  std::string home = dir + "/tmp";
  fs::create_directory(home);
  fs::permissions(home, fs::perms::owner_all);
  Result started = runIn(work(), {"gpg-connect-agent", "--homedir", home.c_str(), "/bye"});
  ASSERT_EQ(started.status, 0) << started.err;
  EXPECT_FALSE(daemonsOf(dir).empty());
  Result killed = runIn(work(), {"gpgconf", "--homedir", home.c_str(), "--kill", "gpg-agent"});
  ASSERT_EQ(killed.status, 0);
  for (int i = 0; i < 200 && !daemonsOf(dir).empty(); ++i) usleep(50 * 1000);
  ASSERT_TRUE(daemonsOf(dir).empty());

  // ... and after a full run, good and bad journals alike, there is none.
  Result good = check(a_->eprom(), a_->journals[0]);
  Result bad = check(a_->eprom(), a_->journals[1]);
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(bad.status, 2);
  std::vector<std::string> left = daemonsOf(dir);
  EXPECT_TRUE(left.empty()) << left.front();
  Result socket =
      runIn(work(), {"gpgconf", "--homedir", home.c_str(), "--list-dirs", "agent-socket"});
  std::string socketPath = splitLines(socket.out).at(0);
  EXPECT_FALSE(fs::exists(socketPath)) << socketPath;
}

}  // namespace
