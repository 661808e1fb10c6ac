// The download mode against the gateway kuv on the pipe: what it fetches and audits is
// what auditing the printer's own data directory gives, field for field.
#include <gtest/gtest.h>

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
  // The report on standard output alone: the download reported on standard error.
  EXPECT_EQ(fromKuv.out, direct.out);

  auto fromPrinter = readReport(a), fromData = readReport(b);
  fromPrinter.erase("created");
  fromData.erase("created");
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

}  // namespace
