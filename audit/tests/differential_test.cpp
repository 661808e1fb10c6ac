// The audit against the tools it answers for, on printers of the data maker and on
// randomly damaged copies of their journals: its chain verdict and last valid line are
// brenna.lua's, its cross-check verdict varnel-sk's, its signature verdict gpg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "audit/tests/audit_support.h"

namespace {

using namespace audit_support;

// One damage at a random place; the kinds cover lines, bytes, white space and the end.
std::string damaged(const std::string& genuine, int kind, std::mt19937* rng) {
  std::string t = genuine;
  auto at = [&](size_t n) { return static_cast<size_t>((*rng)() % n); };
  auto lineStart = [&](size_t p) { return t.rfind('\n', p == 0 ? 0 : p - 1) + 1; };
  auto lineEnd = [&](size_t p) { return std::min(t.size(), t.find('\n', p) + 1); };
  size_t p = at(t.size());
  switch (kind) {
    case 0:  // one bit
      t[p] = static_cast<char>(t[p] ^ (1 << at(8)));
      break;
    case 1:  // a line removed
      t.erase(lineStart(p), lineEnd(p) - lineStart(p));
      break;
    case 2:  // a line twice
      t.insert(lineStart(p), t.substr(lineStart(p), lineEnd(p) - lineStart(p)));
      break;
    case 3:  // cut
      t.resize(p);
      break;
    case 4:  // a line added
      t.insert(lineStart(p), "VKLAD 10,00 A\r\n");
      break;
    case 5: {  // two lines swapped
      size_t a = lineStart(p), b = lineEnd(p), c = lineEnd(b);
      std::string first = t.substr(a, b - a), second = t.substr(b, c - b);
      t.replace(a, c - a, second + first);
      break;
    }
    case 6:  // a printable byte
      t[p] = static_cast<char>(' ' + at(95));
      break;
    case 7:  // something after the end
      t += (at(2) ? "Closed: 2012.06.20 09:14:05 CEST\r\n" : "\r\n");
      break;
    case 8:  // a byte turned into white space
      t[p] = " \t\r"[at(3)];
      break;
    default:  // a byte removed
      t.erase(p, 1);
      break;
  }
  return t;
}

// Where a damaged copy first differs from its source, for the messages of a disagreement.
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t p = 0;
  while (p < a.size() && p < b.size() && a[p] == b[p]) ++p;
  size_t line = static_cast<size_t>(std::count(a.begin(), a.begin() + static_cast<long>(p), '\n'));
  size_t from = b.rfind('\n', p == 0 ? 0 : p - 1);
  from = from == std::string::npos ? 0 : from + 1;
  return "differs from line " + std::to_string(line + 1) + ": " +
         b.substr(from, std::min<size_t>(b.find('\n', p) - from, 80));
}

// gpg's own verdict, the way varnel-sk counts one: it ends well and saw exactly one good
// signature, valid, by the fiscal memory's key, and nothing failed.
bool gpgGood(const RunResult& r, const std::string& fingerprint) {
  int good = 0, valid = 0, failures = 0;
  for (const auto& line : splitLines(r.out)) {
    std::istringstream fields(line);
    std::string tag, keyword, value;
    fields >> tag >> keyword >> value;
    if (tag != "[GNUPG:]") continue;
    if (keyword == "GOODSIG") ++good;
    if (keyword == "VALIDSIG" && value == fingerprint) ++valid;
    if (keyword == "VALIDSIG" && value != fingerprint) ++failures;
    for (const char* bad : {"BADSIG", "ERRSIG", "EXPKEYSIG", "REVKEYSIG", "EXPSIG", "NO_PUBKEY",
                            "ERROR", "FAILURE", "NODATA", "BADARMOR"})
      if (keyword == bad) ++failures;
  }
  return r.status == 0 && good == 1 && valid == 1 && failures == 0;
}

TEST(Differential, AuditAgreesWithBrennaVarnelAndGpg) {
  TempDir work("audit-differential");
  Printer p = makePrinter(work.path() / "printer", {"--days", "4", "--seed", "11"});
  fs::path dir = auditDir(p, work.path() / "audit");
  const std::string dkp = p.journals[0].filename().string().substr(0, 16);

  std::vector<std::string> names;
  std::map<std::string, std::string> how;  // what each damaged copy changed
  for (const auto& j : p.journals) names.push_back(j.filename().string());
  std::mt19937 rng(20090629);
  for (int k = 0; k < 70; ++k) {
    const fs::path& source = p.journals[static_cast<size_t>(k) % p.journals.size()];
    // DKP-NNNN-vK.ej: the name's Z number stays the source's for every reader.
    std::string name = source.stem().string() + "-v" + std::to_string(k) + ".ej";
    std::string genuine = readFile(source), copy = damaged(genuine, k % 10, &rng);
    writeFile(dir / name, copy);
    how[name] = firstDifference(genuine, copy);
    names.push_back(name);
  }

  // The key for gpg, as varnel-sk imports it.
  fs::path home = work.path() / "gnupg";
  fs::create_directory(home);
  fs::permissions(home, fs::perms::owner_all);
  std::string ostrel = kBin + "/ostrel-sk";
  std::vector<std::string> exported =
      splitLines(runIn(dir, {ostrel.c_str(), "-k", "eprom.bin"}).out);
  std::string fingerprint = exported[2].substr(4) + exported[3];
  fingerprint.erase(std::remove(fingerprint.begin(), fingerprint.end(), ' '), fingerprint.end());
  writeFile(work.path() / "key.asc", runIn(dir, {ostrel.c_str(), "-k", "eprom.bin"}).out);
  ASSERT_EQ(runIn(work.path(), {"gpg", "--batch", "--no-autostart", "--homedir", home.c_str(),
                                "--import", "key.asc"})
                .status,
            0);
  // brenna.lua finds its modules beside it, in the working directory.
  for (const char* module : {"brenna.lua", "hash.so", "quillet.so"})
    fs::create_symlink(kBin + "/" + module, dir / module);

  fs::path json = work.path() / "report.json";
  std::string j = json.string();
  RunResult audited = audit(dir, {"--json", j.c_str()});
  ASSERT_EQ(audited.status, 2) << audited.err;
  auto rep = readReport(json);

  std::string varnel = kBin + "/varnel-sk";
  int chainInvalid = 0, crossFailed = 0, signatureBad = 0;
  for (const std::string& name : names) {
    const std::string at = "journals/" + name + "/";
    const std::string audit =
        name + " " + how[name] + "\naudit: " + rep[at + "problems"] + " " + rep[at + "detail"];
    ASSERT_TRUE(rep.count(at + "chain_valid")) << name;

    std::vector<std::string> chain =
        splitLines(runIn(dir, {"lua5.1", "brenna.lua", name.c_str()}).out);
    ASSERT_FALSE(chain.empty()) << name;
    bool chainValid = chain.back() == "ejFile is valid";
    EXPECT_EQ(rep[at + "chain_valid"], chainValid ? "true" : "false") << audit;
    if (!chainValid) {
      ++chainInvalid;
      std::string last = chain.back();
      EXPECT_EQ(last.substr(0, 19), "last valid line is\t") << name;
      EXPECT_EQ(rep[at + "last_valid_line"], last.substr(19)) << audit;
    }

    RunResult cross = runIn(dir, {varnel.c_str(), "eprom.bin", name.c_str()});
    EXPECT_EQ(rep[at + "crosscheck_ok"], cross.status == 0 ? "true" : "false") << name << "\n"
                                                                               << cross.out;
    crossFailed += cross.status != 0;

    RunResult gpg = runIn(dir, {"gpg", "--batch", "--no-autostart", "--homedir", home.c_str(),
                                "--status-fd=1", "--verify", name.c_str()});
    bool good = gpgGood(gpg, fingerprint);
    EXPECT_EQ(rep[at + "signature_valid"], good ? "true" : "false") << audit << "\n" << gpg.out;
    signatureBad += !good;

    // A journal is genuine exactly when all three tools stand by it.
    bool all = chainValid && cross.status == 0 && good;
    EXPECT_EQ(rep[at + "verdict"], all ? "\"genuine\"" : "\"not_trustworthy\"") << audit;
  }
  // The damage reached every verdict, and not all of it.
  EXPECT_GT(chainInvalid, 10);
  EXPECT_GT(crossFailed, 10);
  EXPECT_GT(signatureBad, 10);
  EXPECT_LT(crossFailed, static_cast<int>(names.size()));
}

}  // namespace
