// The operator's workflows without a window, against the simulated printer: kuv serves a
// printer with one journal tampered after signing, and the workflows run the tools they
// deploy themselves, as the window would.
#include "frontend/workflows.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <memory>

#include "testsupport/testsupport.h"

namespace {

using kestrin::Notice;
using kestrin::Verification;
using kestrin::Workflows;
namespace ts = testsupport;

constexpr int kDays = 3;
constexpr int kTampered = 2;
const char kCannotStart[] = "#!/nonexistent/interpreter\n";

class WorkflowsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "workflows_test";
    static char* argv[] = {name, nullptr};
    app_ = new QCoreApplication(argc, argv);
    root_ = new ts::TempDir("kwf");
    const ts::Printer printer = ts::makePrinter(
        *root_ / "printer",
        {"--days", std::to_string(kDays), "--seed", "77", "--tamper", std::to_string(kTampered)});
    ASSERT_EQ(printer.journals.size(), size_t{kDays});
    dkp_ = new QString(QString::fromStdString(printer.dkp));
    // The tools the workflows start find the gateway's socket through the environment.
    const std::string pipeDir = (*root_ / "pipe").string();
    setenv("VAMOR_PIPE_DIR", pipeDir.c_str(), 1);
    std::string why;
    kuv_ = ts::startKuv({"serve", (*root_ / "printer").string()}, pipeDir, &why).release();
    ASSERT_NE(kuv_, nullptr) << why;
  }
  static void TearDownTestSuite() {
    delete kuv_;
    delete dkp_;
    delete root_;
    delete app_;
  }

  // A fresh work directory with the carried tools deployed (`standIns` in place of some).
  void SetUp() override {
    ASSERT_TRUE(kuv_ && dkp_) << "no printer to work with";
    open({});
  }
  void open(const QHash<QString, QByteArray>& standIns) {
    work_ = std::make_unique<ts::TempDir>("kwork");
    flows_ = std::make_unique<Workflows>(QString::fromStdString(work_->str()), "lua5.1");
    QObject::connect(flows_.get(), &Workflows::notice,
                     [this](const Notice& n) { shown_ << n.text; });
    const kestrin::DeploymentResult deployed = flows_->deploy(standIns);
    ASSERT_EQ(deployed.failed, QStringList());
    shown_.clear();
  }
  QString journal(int z) const { return QString("%1-%2.ej").arg(*dkp_).arg(z, 4, 10, QChar('0')); }
  QString item(int z) const { return journal(z) + " > 2009.01.01 "; }

  static inline QCoreApplication* app_ = nullptr;
  static inline ts::TempDir* root_ = nullptr;
  static inline ts::Process* kuv_ = nullptr;
  static inline QString* dkp_ = nullptr;
  std::unique_ptr<ts::TempDir> work_;
  std::unique_ptr<Workflows> flows_;
  QStringList shown_;  // notices signalled while a workflow ran
};

TEST_F(WorkflowsTest, DownloadsTheFiscalMemoryAndListsTheJournals) {
  int pieces = 0;
  QObject::connect(flows_.get(), &Workflows::fiscalMemoryOutput, [&](const QString&) { ++pieces; });
  const kestrin::FiscalMemoryDownload fm = flows_->downloadFiscalMemory();
  EXPECT_EQ(fm.outcome, kestrin::FiscalMemoryDownload::Outcome::Downloaded)
      << fm.lastLine.toStdString();
  EXPECT_GT(pieces, 0);
  EXPECT_EQ(ts::readFile(*work_ / "eprom.bin"), ts::readFile(*root_ / "printer/eprom.bin"));
  EXPECT_TRUE(flows_->keptFiscalMemory());

  const kestrin::JournalList list = flows_->listJournals();
  EXPECT_TRUE(list.listed);
  ASSERT_EQ(list.items.size(), kDays);
  for (int z = 1; z <= kDays; ++z)
    EXPECT_TRUE(list.items[z - 1].startsWith(journal(z) + " > "))
        << list.items[z - 1].toStdString();

  const kestrin::OwnerPanel owner = flows_->readOwner();
  EXPECT_EQ(owner.outcome, kestrin::OwnerPanel::Outcome::Read);
  EXPECT_EQ(owner.dkp, *dkp_);
  for (const QString& line : owner.lines) EXPECT_FALSE(line.isEmpty());
  EXPECT_TRUE(list.notices.isEmpty() && fm.notices.isEmpty() && shown_.isEmpty())
      << shown_.join('|').toStdString();
}

// The audit's progress dialog shows the figures of vamor-audit's terminal line: journals
// done of all, bytes, rate and time left, counted over the journals it fetches.
TEST_F(WorkflowsTest, TheAuditOfEveryJournalShowsItsFigures) {
  ASSERT_EQ(flows_->downloadFiscalMemory().outcome,
            kestrin::FiscalMemoryDownload::Outcome::Downloaded);
  const kestrin::JournalList list = flows_->listJournals();
  const kestrin::AuditPlan plan = flows_->planAudit(list.items);
  ASSERT_TRUE(plan.ready);
  ASSERT_EQ(plan.fetch.size(), kDays);
  QStringList texts;
  QObject::connect(flows_.get(), &Workflows::auditStep,
                   [&](const QString& text, int, int) { texts << text; });
  const kestrin::AuditOutcome outcome = flows_->audit(plan);
  ASSERT_TRUE(outcome.summary);
  ASSERT_EQ(texts.size(), kDays + 2) << texts.join('|').toStdString();
  EXPECT_TRUE(texts[0].endsWith(QString::fromUtf8("\n0/3, 0 B, 0 B/s, zostáva -:--")))
      << texts[0].toStdString();
  qint64 bytes = 0;
  for (int z = 1; z <= kDays; ++z)
    bytes += QFile(QString::fromStdString((*work_ / journal(z).toStdString()).string())).size();
  // After the last journal: all of them, every byte, nothing left.
  const QString last = texts[kDays];
  EXPECT_TRUE(last.contains(
      QString("\n3/3, %1 kB, ").arg(static_cast<double>(bytes) / 1e3, 0, 'f', 1).replace('.', ',')))
      << last.toStdString() << " " << bytes;
  EXPECT_TRUE(last.endsWith(QString::fromUtf8(", zostáva 0:00"))) << last.toStdString();
}

TEST_F(WorkflowsTest, VerifiesAGenuineAndATamperedJournal) {
  ASSERT_EQ(flows_->downloadFiscalMemory().outcome,
            kestrin::FiscalMemoryDownload::Outcome::Downloaded);
  struct Case {
    int z;
    int verdict;  // both checks
  } cases[] = {{1, 1}, {kTampered, 0}, {3, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.z);
    QList<Verification::Step> steps;
    auto spy = QObject::connect(flows_.get(), &Workflows::verificationProgress,
                                [&](const Verification& v) { steps << v.step; });
    const Verification v = flows_->verify(item(c.z));
    QObject::disconnect(spy);
    using S = Verification::Step;
    EXPECT_EQ(steps, (QList<S>{S::Fetching, S::Fetched, S::ChainChecked, S::CrossChecked}));
    EXPECT_TRUE(v.complete);
    EXPECT_EQ(v.signatureState, c.verdict);
    EXPECT_EQ(v.crossCheckState, c.verdict);
    EXPECT_EQ(v.untrustworthy, c.verdict == 0);
    ASSERT_TRUE(v.rows[0]);
    EXPECT_TRUE(v.rows[0]->startsWith(" 20")) << v.rows[0]->toStdString();  // creation time
    EXPECT_EQ(v.rows[4], " " + *dkp_);  // DKP of the fiscal memory and of the journal
    EXPECT_EQ(v.rows[5], " " + *dkp_);
    EXPECT_EQ(v.rows[2], v.rows[3]);                   // key IDs
    EXPECT_EQ(v.rows[8], " " + QString::number(c.z));  // closing numbers
    EXPECT_EQ(v.rows[9], " " + QString::number(c.z));
    // A tampered journal's signature hash is no value to show.
    EXPECT_EQ(v.rows[7].has_value(), c.verdict == 1);
    EXPECT_TRUE(v.notices.isEmpty() && shown_.isEmpty()) << shown_.join('|').toStdString();
    EXPECT_EQ(ts::readFile(*work_ / journal(c.z).toStdString()),
              ts::readFile(*root_ / "printer/ej" / journal(c.z).toStdString()));
  }
}

TEST_F(WorkflowsTest, ToolFailuresAreReported) {
  // A cross-check that cannot start: the operator is told at once, the chain verdict stands,
  // and the journal is reported as not verified.
  open({{"varnel-sk", kCannotStart}});
  ASSERT_EQ(flows_->downloadFiscalMemory().outcome,
            kestrin::FiscalMemoryDownload::Outcome::Downloaded);
  const Verification v = flows_->verify(item(1));
  EXPECT_EQ(v.signatureState, 1);
  EXPECT_EQ(v.crossCheckState, -1);
  ASSERT_EQ(shown_.size(), 1);
  EXPECT_TRUE(shown_[0].startsWith(QString::fromUtf8("Program varnel-sk sa nepodarilo spustiť: ")))
      << shown_[0].toStdString();
  ASSERT_EQ(v.notices.size(), 1);
  EXPECT_EQ(v.notices[0].kind, Notice::Kind::Warning);
  EXPECT_EQ(v.notices[0].text,
            QString::fromUtf8("Tieto kontroly nedali výsledok, súbor KZ %1 preto nie je overený:\n"
                              "krížová kontrola KZ s FP (varnel-sk)")
                .arg(journal(1)));

  // A downloader that fails: its last words, and the earlier image kept.
  open({{"download",
         "#!/bin/sh\necho 'Dumping eprom to: eprom.bin'\necho 'port open error'\n"
         "exit 1\n"}});
  ASSERT_TRUE(ts::writeFile(*work_ / "eprom.bin", "earlier"));
  const kestrin::FiscalMemoryDownload fm = flows_->downloadFiscalMemory();
  EXPECT_EQ(fm.outcome, kestrin::FiscalMemoryDownload::Outcome::Failed);
  EXPECT_EQ(fm.lastLine, "port open error");
  EXPECT_EQ(ts::readFile(*work_ / "eprom.bin"), "earlier");
  const kestrin::JournalList list = flows_->listJournals();
  EXPECT_TRUE(list.items.isEmpty());
  ASSERT_EQ(list.notices.size(), 1);
  EXPECT_EQ(list.notices[0].kind, Notice::Kind::Information);
}

}  // namespace
