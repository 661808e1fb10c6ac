// The download mode against the gateway kuv on the pipe: what it fetches and audits is
// what auditing the printer's own data directory gives, field for field.
#include <gtest/gtest.h>

#include "audit_support.h"
#include "peer.h"

namespace {

using namespace audit_support;

TEST(DownloadMode, SameReportAsTheDataDirectory) {
  TempDir work("audit-download");
  Printer p = makePrinter(work.path() / "printer", {"--days", "4", "--seed", "6"});
  std::string day2 = slurp(p.journals[1]);  // one total changed after signing
  size_t digit = day2.find_first_of("0123456789", day2.find("SPOLU"));
  day2[digit] = day2[digit] == '9' ? '0' : static_cast<char>(day2[digit] + 1);
  writeFile(p.journals[1], day2);
  fs::path local = auditDir(p, work.path() / "local");
  std::string pipes = "VAMOR_PIPE_DIR=" + (work.path() / "pipes").string();
  Peer kuv({"serve", p.dir.string()}, {pipes});
  ASSERT_TRUE(kuv.waitReady());

  fs::path fetched = work.path() / "fetched", a = work.path() / "a.json",
           b = work.path() / "b.json";
  std::string tool = kBin + "/vamor-audit", out = fetched.string(), aj = a.string(),
              bj = b.string();
  const char* env[] = {pipes.c_str()};
  platform::Command c;
  std::vector<const char*> argv = {tool.c_str(), "-p",     "kuv:",    "-o",
                                   out.c_str(),  "--json", aj.c_str()};
  c.argv = argv;
  c.env = env;
  c.in = platform::Redirect{platform::StreamKind::Null};
  c.err = platform::Redirect{platform::StreamKind::Null};
  std::string text;
  int status = -1;
  ASSERT_EQ(platform::runCapture(c, &text, &status), 0);
  EXPECT_EQ(status, 2) << text;
  Result direct = audit(local, {"--json", bj.c_str()});
  EXPECT_EQ(direct.status, 2);
  // The report on standard output alone: the download reported on standard error.
  EXPECT_EQ(text, direct.out);

  auto fromPrinter = readReport(a), fromData = readReport(b);
  fromPrinter.erase("created");
  fromData.erase("created");
  EXPECT_EQ(fromPrinter, fromData);
  EXPECT_EQ(fromPrinter.count("journals/" + p.journals[1].filename().string() + "/verdict"), 1u);
  for (const auto& j : p.journals) EXPECT_EQ(slurp(fetched / j.filename()), slurp(j));
}

TEST(DownloadMode, AFailedDownloadIsAnErrorOfTheRun) {
  TempDir work("audit-download-fail");
  std::string pipes = "VAMOR_PIPE_DIR=" + (work.path() / "pipes").string();
  std::string tool = kBin + "/vamor-audit", out = (work.path() / "fetched").string();
  const char* env[] = {pipes.c_str()};
  platform::Command c;
  std::vector<const char*> argv = {tool.c_str(), "-q", "-p", "kuv:", "-o", out.c_str()};
  c.argv = argv;
  c.env = env;
  c.in = platform::Redirect{platform::StreamKind::Null};
  c.err = platform::Redirect{platform::StreamKind::Null};
  std::string text;
  int status = -1;
  ASSERT_EQ(platform::runCapture(c, &text, &status), 0);
  EXPECT_EQ(status, 1);  // no gateway: nothing to audit
  EXPECT_EQ(text, "");
}

}  // namespace
