// The inspector's visit (vamor-audit -p) against the simulated printer: the cells it reads,
// the journals it fetches again or not, and faults of the link and the printer that must
// lose nothing.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>

#include "audit/tests/audit_support.h"

namespace {

using namespace audit_support;

constexpr size_t kCell = 128, kCells = 4096;

std::string journalName(const std::string& dkp, int z) {
  char name[48];
  std::snprintf(name, sizeof name, "%s-%04d.ej", dkp.c_str(), z);
  return name;
}

// The first erased cell of the record area (all bytes 0xFF).
size_t firstErased(const std::string& image) {
  for (size_t c = 0; (c + 1) * kCell <= image.size() && c < 4032; ++c)
    if (image.find_first_not_of('\xFF', c * kCell) >= (c + 1) * kCell) return c;
  return 4032;
}

class Visit : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = std::make_unique<TempDir>("audit-visit");
    printer_ = makePrinter(work_->path() / "printer", {"--days", "3", "--seed", "8"});
    ASSERT_EQ(printer_.journals.size(), 3u);
  }
  fs::path pipes() const { return work_->path() / "pipes"; }
  std::string pipeEnv() const { return "VAMOR_PIPE_DIR=" + pipes().string(); }
  std::unique_ptr<Process> serve(std::vector<std::string> extra = {}) {
    std::vector<std::string> args = {"serve", printer_.dir.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    std::string why;
    auto kuv = startKuv(args, pipes(), &why);
    EXPECT_TRUE(kuv) << why;
    return kuv;
  }
  std::vector<std::string> visitArgs(const fs::path& dir, std::vector<std::string> extra = {},
                                     const std::string& port = "kuv:") {
    std::vector<std::string> argv = {
        kBin + "/vamor-audit",
        "-p",
        port,
        "-o",
        dir.string(),
        "--json",
        (dir.parent_path() / (dir.filename().string() + ".json")).string()};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  // One visit to completion, its report read back.
  RunResult visit(const fs::path& dir, std::map<std::string, std::string>* report,
                  std::vector<std::string> extra = {}, const std::string& port = "kuv:") {
    RunOptions opts("", {pipeEnv()});
    opts.timeoutMs = 120000;
    RunResult r = run(visitArgs(dir, extra, port), opts);
    if (report) *report = readReport(dir.parent_path() / (dir.filename().string() + ".json"));
    return r;
  }
  std::string name(int z) const { return journalName(printer_.dkp, z); }
  // Every journal of the printer in dir, byte for byte.
  void expectJournals(const fs::path& dir) const {
    for (const auto& j : printer_.journals)
      EXPECT_EQ(readFile(dir / j.filename()), readFile(j)) << j.filename();
  }

  std::unique_ptr<TempDir> work_;
  Printer printer_;
};

// The verdicts of a report, without what tells the two visits apart.
std::map<std::string, std::string> verdicts(std::map<std::string, std::string> report) {
  for (auto it = report.begin(); it != report.end();)
    it = it->first == "created" || it->first.rfind("visit/", 0) == 0 ||
                 it->first == "inputs/eprom.bin/sha256" ||
                 it->first.find("/held_from_earlier_visit") != std::string::npos
             ? report.erase(it)
             : std::next(it);
  return report;
}

TEST_F(Visit, TheWrittenCellsAndTheKeyGiveTheFullDumpsVerdicts) {
  auto kuv = serve();
  ASSERT_TRUE(kuv);
  std::map<std::string, std::string> partial, whole;
  const fs::path a = work_->path() / "a", b = work_->path() / "b";
  RunResult r = visit(a, &partial);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  RunResult full = visit(b, &whole, {"--full-dump"});
  EXPECT_EQ(full.status, 0) << full.err;
  EXPECT_EQ(verdicts(partial), verdicts(whole));
  EXPECT_EQ(partial["verdict"], "\"genuine_and_complete\"");

  // Up to the first erased cell and three more, and the key package; the rest erased.
  const std::string printed = readFile(printer_.eprom());
  const size_t end = firstErased(printed);
  ASSERT_LT(end, 4000u);
  const std::string image = readFile(a / "eprom.bin");
  ASSERT_EQ(image.size(), kCells * kCell);
  EXPECT_EQ(partial["visit/whole_image"], "false");
  EXPECT_EQ(partial["visit/cells_read/0/first"], "0");
  const size_t last = std::stoul(partial["visit/cells_read/0/last"]);
  EXPECT_GE(last, end + 3);  // the erased run that ends the records, confirmed
  EXPECT_LT(last, end + 16);
  EXPECT_EQ(partial["visit/cells_read/1/first"], "4080");
  EXPECT_EQ(partial["visit/cells_read/1/last"], "4087");
  const std::string cells = "cells 0-" + std::to_string(last) + ", 4080-4087";
  EXPECT_NE(r.out.find("Visit      fiscal memory: " + cells + "\n"), std::string::npos) << r.out;
  for (size_t c = 0; c < kCells; ++c) {
    const bool read = c <= last || (c >= 4080 && c <= 4087);
    const std::string want = read && (c + 1) * kCell <= printed.size()
                                 ? printed.substr(c * kCell, kCell)
                                 : std::string(kCell, '\xFF');
    ASSERT_EQ(image.substr(c * kCell, kCell), want) << "cell " << c;
  }
  EXPECT_EQ(readFile(b / "eprom.bin"), printed);
  EXPECT_EQ(whole["visit/whole_image"], "true");
  EXPECT_NE(full.out.find("Visit      fiscal memory: whole image\n"), std::string::npos);
  expectJournals(a);
}

TEST_F(Visit, ARecordAfterAnErasedCellMakesItReadTheWholeImage) {
  std::string image = readFile(printer_.eprom());
  const size_t end = firstErased(image);
  // A written cell inside the erased run: the memory has a hole, the records may go on.
  image.replace((end + 2) * kCell, kCell, image.substr(0, kCell));
  ASSERT_TRUE(writeFile(printer_.eprom(), image));
  auto kuv = serve();
  ASSERT_TRUE(kuv);
  std::map<std::string, std::string> report;
  const fs::path dir = work_->path() / "v";
  RunResult r = visit(dir, &report);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(report["visit/whole_image"], "true");
  EXPECT_EQ(readFile(dir / "eprom.bin"), image);
}

// The second visit fetches what is new only; --refetch fetches all again.
TEST_F(Visit, ASecondVisitFetchesOnlyWhatIsNew) {
  const fs::path dir = work_->path() / "v";
  std::map<std::string, std::string> first, second, third, again;
  {
    auto kuv = serve();
    ASSERT_TRUE(kuv);
    EXPECT_EQ(visit(dir, &first).status, 0);
    EXPECT_EQ(first["visit/journals_fetched"],
              "[\"" + name(1) + "\", \"" + name(2) + "\", \"" + name(3) + "\"]");
    RunResult r = visit(dir, &second);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(second["visit/journals_fetched"], "[]");
    EXPECT_EQ(second["visit/journals_held"], first["visit/journals_fetched"]);
    EXPECT_EQ(second["journals/" + name(2) + "/held_from_earlier_visit"], "true");
    EXPECT_NE(r.out.find("journals: 0 fetched, 3 held from an earlier visit, 0 not fetched\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(verdicts(second), verdicts(first));
  }
  // Two days later: the two new journals only.
  RunResult extended = run({kBin + "/kuv", "make-printer", printer_.dir.string(), "--extend", "2"});
  ASSERT_EQ(extended.status, 0) << extended.out << extended.err;
  auto kuv = serve();
  ASSERT_TRUE(kuv);
  RunResult r = visit(dir, &third);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(third["visit/journals_fetched"], "[\"" + name(4) + "\", \"" + name(5) + "\"]");
  EXPECT_EQ(third["printer/z_records"], "5");
  EXPECT_EQ(third["verdict"], "\"genuine_and_complete\"");
  RunResult all = visit(dir, &again, {"--refetch"});
  EXPECT_EQ(all.status, 0);
  EXPECT_EQ(again["visit/journals_held"], "[]");
  EXPECT_EQ(again["visit/journals_fetched"].substr(0, 2 + name(1).size()), "[\"" + name(1));
  for (int z = 1; z <= 5; ++z)
    EXPECT_EQ(readFile(dir / name(z)), readFile(printer_.dir / "ej" / name(z))) << z;
}

// A journal the printer never delivers: reported as not fetched, the others audited.
TEST_F(Visit, AJournalThatCannotBeFetchedIsReportedAndTheRestAudited) {
  auto kuv = serve({"--fail-journal", "2"});
  ASSERT_TRUE(kuv);
  std::map<std::string, std::string> report;
  const fs::path dir = work_->path() / "v";
  RunResult r = visit(dir, &report);
  EXPECT_EQ(r.status, 2) << r.out << r.err;
  EXPECT_EQ(splitLines(r.out).back(), "Z 1-3: 2 genuine; Z 2: journal not fetched");
  EXPECT_NE(r.err.find("journal " + name(2) + " could not be fetched: its transfer failed 4 times"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(report["journals/" + name(2) + "/problems"], "[\"not_fetched\"]");
  EXPECT_EQ(report["visit/journals_not_fetched"], "[\"" + name(2) + "\"]");
  EXPECT_EQ(report["journals/" + name(3) + "/verdict"], "\"genuine\"");
  EXPECT_FALSE(fs::exists(dir / name(2)));
  EXPECT_EQ(readFile(dir / name(3)), readFile(printer_.journals[2]));
}

// The gateway dies in the middle of a journal; once it is back, the visit reopens the link
// and fetches that journal again.
TEST_F(Visit, AGatewayThatDiesMidFileIsReopenedAndTheFileFetchedAgain) {
  auto dying = serve({"--die-after-chunks", "16"});
  ASSERT_TRUE(dying);
  const fs::path dir = work_->path() / "v";
  RunOptions opts("", {pipeEnv()});
  Process audit(visitArgs(dir), opts);
  dying->wait();
  auto back = serve();
  ASSERT_TRUE(back);
  EXPECT_EQ(audit.wait(), 0);
  std::map<std::string, std::string> report = readReport(work_->path() / "v.json");
  EXPECT_EQ(report["verdict"], "\"genuine_and_complete\"");
  EXPECT_EQ(report["visit/journals_not_fetched"], "[]");
  expectJournals(dir);
}

// Ctrl-C while the link is down: every whole file stays; the same command then goes on
// where the first one stopped.
TEST_F(Visit, CtrlCKeepsTheWholeFilesAndTheSameCommandGoesOn) {
  auto dying = serve({"--die-after-chunks", "16"});
  ASSERT_TRUE(dying);
  const fs::path dir = work_->path() / "v";
  Process audit(visitArgs(dir), RunOptions("", {pipeEnv()}));
  dying->wait();
  EXPECT_EQ(audit.stop(SIGINT), 1);
  std::vector<std::string> kept;
  for (const auto& e : fs::directory_iterator(dir)) kept.push_back(e.path().filename().string());
  std::sort(kept.begin(), kept.end());
  ASSERT_GE(kept.size(), 2u);  // eprom.bin and one journal at least, nothing half
  EXPECT_EQ(kept.back(), "eprom.bin");
  kept.pop_back();
  for (const auto& f : kept) EXPECT_EQ(readFile(dir / f), readFile(printer_.dir / "ej" / f)) << f;

  auto back = serve();
  ASSERT_TRUE(back);
  std::map<std::string, std::string> report;
  RunResult r = visit(dir, &report);
  EXPECT_EQ(r.status, 0) << r.err;
  std::string held = "[";
  for (const auto& f : kept) held += (held.size() > 1 ? ", \"" : "\"") + f + "\"";
  EXPECT_EQ(report["visit/journals_held"], held + "]");
  expectJournals(dir);
}

// The serial line with its faults, at the rate the library finds.
TEST_F(Visit, OverAFaultySerialLineAtTheRateFound) {
  std::string why;
  auto serial = startKuv({"serial", printer_.dir.string(), "--pty", "--nak", "5", "--bad-crc",
                          "once", "--lose-etx", "once"},
                         pipes(), &why);
  ASSERT_TRUE(serial) << why;
  std::string pty;
  for (const auto& line : serial->lines())
    if (line.rfind("pty: ", 0) == 0) pty = line.substr(5);
  ASSERT_NE(pty, "");
  std::map<std::string, std::string> report;
  const fs::path dir = work_->path() / "v";
  RunResult r = visit(dir, &report, {}, "com:" + pty);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(report["visit/line_rate"], "null");
  EXPECT_NE(r.out.find("; line rate: " + report["visit/line_rate"] + " baud\n"), std::string::npos)
      << r.out;
  expectJournals(dir);
}

// An older printer: no compressed journals, no base64 blocks. The same files arrive, in
// hexadecimal blocks and plain transfers, the plain fall-back found once.
TEST_F(Visit, APrinterWithoutGzipOrBase64GivesTheSameFiles) {
  auto kuv = serve({"--no-gzip", "--no-d64"});
  ASSERT_TRUE(kuv);
  std::map<std::string, std::string> report;
  const fs::path dir = work_->path() / "v";
  RunResult r = visit(dir, &report);
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(report["visit/compressed"], "false");
  EXPECT_EQ(report["visit/journals_not_fetched"], "[]");
  expectJournals(dir);
}

}  // namespace
