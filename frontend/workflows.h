// The operator's workflows without a window: each runs the tools in the work directory
// through one ToolRunner and hands back what there is to show. The main window only shows
// the results and forwards the operator's commands; tests drive the workflows directly.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>
#include <utility>

#include "frontend/auditreport.h"
#include "frontend/runner.h"

namespace kestrin {

// A message for the operator.
struct Notice {
  enum class Kind { Information, Warning, Critical };
  Kind kind = Kind::Information;
  QString text;
};

struct DeploymentResult {
  QStringList failed;  // files that could not be written
  QList<Notice> notices;
};

// The owner panel, read from journal 0001.
struct OwnerPanel {
  enum class Outcome { Read, NotDownloaded, NotAJournal };
  Outcome outcome = Outcome::NotDownloaded;
  QString dkp;                   // as the downloader named the journal; empty when it did not
  std::array<QString, 3> lines;  // name, address, identification number (Read)
  QString downloaderSaid;        // its first line, trimmed (NotDownloaded)
};

// "Stiahnuť FP": the fiscal memory into eprom.bin.
struct FiscalMemoryDownload {
  enum class Outcome { Downloaded, Failed, CannotStart, ToolChanged };
  Outcome outcome = Outcome::Failed;
  QString lastLine;  // the downloader's last output line: why it stopped
  QList<Notice> notices;
};

struct JournalList {
  bool listed = false;  // the downloader wrote a listing (maybe an empty one)
  QStringList items;    // "NAME > DATE ", one a journal
  QList<Notice> notices;
};

// One journal verified: downloaded, its chain checked by brenna.lua, cross-checked with the
// fiscal memory by varnel-sk.
struct Verification {
  // How far it came; each step is also signalled as it is reached.
  enum class Step { Refused, Fetching, Fetched, ChainChecked, CrossChecked };
  Step step = Step::Refused;
  QString fileName;
  QString description;  // the list item's text before its ">"
  // Result rows 1 to 11 at index row - 1; a row without a value keeps what it showed.
  std::array<std::optional<QString>, 11> rows;
  int signatureState = -1;   // -1 no verdict, 0 failed, 1 passed
  int crossCheckState = -1;  // likewise
  bool untrustworthy = false;
  bool complete = false;  // both checks ran: its documents may be viewed
  QList<Notice> notices;
};

// The journal whose documents the viewer is to show.
struct DocumentsTarget {
  QString fileName;  // empty when there is none (notices say why)
  QList<Notice> notices;
};

// The printed documents of one journal file as the viewer shows them.
struct Documents {
  bool loaded = false;     // prepared (also when the file is no journal)
  bool isJournal = false;  // exactly one signed journal: only then are there documents
  QStringList lines;       // the lines of the ".xx" file, decoded
};
// Converts and filters the journal `fileName` of `workDir`, writing its ".x" and ".xx" copies.
Documents readDocuments(const QString& workDir, const QString& fileName);

struct AuditPlan {
  bool ready = false;
  QList<std::pair<QString, QString>> fetch;  // journal number, file name: not here yet
  QList<Notice> notices;
};

struct AuditOutcome {
  bool ended = false;  // stopped by a changed tool (already reported)
  std::optional<AuditSummary> summary;
  // Shown after the results, over the results window when there is one.
  QList<Notice> notices;
};

class Workflows : public QObject {
  Q_OBJECT
 public:
  Workflows(QString workDir, QString luaProgram, QObject* parent = nullptr);

  const QString& workDir() const { return runner_.workDir(); }
  QString path(const QString& fileName) const;

  // Writes the carried tools into the work directory (`standIns` in place of the named
  // ones); every later run first checks that they are still as written.
  DeploymentResult deploy(const QHash<QString, QByteArray>& standIns);
  // Deletes the tools and every output file; eprom.bin stays.
  void removeTools();

  // When the fiscal memory of an earlier run is here: its file time.
  std::optional<QDateTime> keptFiscalMemory() const;

  OwnerPanel readOwner();
  FiscalMemoryDownload downloadFiscalMemory();
  JournalList listJournals();
  Verification verify(const QString& item);
  DocumentsTarget documentsOf(const QString& item) const;
  // The listed journals to audit; those not here yet are fetched first.
  AuditPlan planAudit(const QStringList& items) const;
  AuditOutcome audit(const AuditPlan& plan);

 signals:
  // A message the operator sees at once: the workflow goes on when it has been shown.
  void notice(const kestrin::Notice& notice);
  // A tool starts (true) and has ended (false): no second command meanwhile.
  void toolRunning(bool running);
  // Each piece of the fiscal memory download's output: its latest line, empty for none.
  void fiscalMemoryOutput(const QString& latest);
  void verificationProgress(const kestrin::Verification& sofar);
  void auditStep(const QString& text, int value, int maximum);

 private:
  QString toolPath(const char* tool) const;
  RunResult runHidden(const QString& program, const QStringList& args, const QString& outputFile);
  Notice changedTool() const;

  QString luaProgram_;
  ToolRunner runner_;
};

}  // namespace kestrin
