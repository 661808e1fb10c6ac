// The download mode against the gateway kuv on the pipe: what it fetches and audits is
// what auditing the printer's own data directory gives, field for field.
#include <gtest/gtest.h>

#include <algorithm>

#include "audit/tests/audit_support.h"

namespace {

using namespace audit_support;

TEST(DownloadMode, SameReportAsTheDataDirectory) {
  TempDir work("audit-download");
  Printer p = makePrinter(work.path() / "printer", {"--days", "4", "--seed", "6"});
  std::string day2 = readFile(p.journals[1]);  // one total changed after signing
  size_t digit = day2.find_first_of("0123456789", day2.find("SPOLU"));
  day2[digit] = day2[digit] == '9' ? '0' : static_cast<char>(day2[digit] + 1);
  writeFile(p.journals[1], day2);
  fs::path local = auditDir(p, work.path() / "local");
  const fs::path pipes = work.path() / "pipes";
  std::string why;
  const auto kuv = startKuv({"serve", p.dir.string()}, pipes, &why);
  ASSERT_TRUE(kuv) << why;

  fs::path fetched = work.path() / "fetched", a = work.path() / "a.json",
           b = work.path() / "b.json";
  const RunResult fromKuv =
      run({kBin + "/vamor-audit", "-p", "kuv:", "-o", fetched.string(), "--json", a.string()},
          RunOptions("", {"VAMOR_PIPE_DIR=" + pipes.string()}));
  EXPECT_EQ(fromKuv.status, 2) << fromKuv.out;
  RunResult direct = audit(local, {"--json", b.string()});
  EXPECT_EQ(direct.status, 2);
  // The report on standard output alone: the download reported on standard error. The
  // visit's own two lines, after the count of journals, are all that differs.
  std::vector<std::string> lines = splitLines(fromKuv.out);
  auto visit = std::find(lines.begin(), lines.end(), "Journals   4");
  ASSERT_NE(visit, lines.end()) << fromKuv.out;
  ASSERT_LT(visit + 2, lines.end());
  EXPECT_EQ(visit[1].rfind("Visit      fiscal memory: ", 0), 0u) << visit[1];
  EXPECT_EQ(visit[2],
            "           journals: 4 fetched, 0 held from an earlier visit, 0 not fetched");
  lines.erase(visit + 1, visit + 3);
  EXPECT_EQ(lines, splitLines(direct.out));

  auto fromPrinter = readReport(a), fromData = readReport(b);
  fromPrinter.erase("created");
  fromData.erase("created");
  for (auto it = fromPrinter.begin(); it != fromPrinter.end();)
    it = it->first.rfind("visit/", 0) == 0 ||
                 it->first.find("/held_from_earlier_visit") != std::string::npos
             ? fromPrinter.erase(it)
             : std::next(it);
  EXPECT_EQ(fromPrinter, fromData);
  EXPECT_EQ(fromPrinter.count("journals/" + p.journals[1].filename().string() + "/verdict"), 1u);
  for (const auto& j : p.journals) EXPECT_EQ(readFile(fetched / j.filename()), readFile(j));
}

TEST(DownloadMode, AFailedDownloadIsAnErrorOfTheRun) {
  TempDir work("audit-download-fail");
  const RunResult r =
      run({kBin + "/vamor-audit", "-q", "-p", "kuv:", "-o", (work.path() / "fetched").string()},
          RunOptions("", {"VAMOR_PIPE_DIR=" + (work.path() / "pipes").string()}));
  EXPECT_EQ(r.status, 1);  // no gateway: nothing to audit
  EXPECT_EQ(r.out, "");
}

TEST(DownloadMode, TheVisitsOptionsGoWithAVisitOnly) {
  TempDir work("audit-visit-options");
  for (const char* option : {"--full-dump", "--refetch"}) {
    const RunResult r = run({kBin + "/vamor-audit", option, work.str()});
    EXPECT_EQ(r.status, 1) << option;
    EXPECT_NE(r.err.find("--full-dump and --refetch are options of a visit"), std::string::npos)
        << r.err;
  }
  const RunResult help = run({kBin + "/vamor-audit", "--help"});
  for (const char* option : {"--full-dump", "--refetch"})
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
}

}  // namespace
