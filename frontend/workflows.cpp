/*
 * Runs the operator's tasks by starting the command line tools, reading the files they write and
 * returning plain result structs. deploy comes first, as it hands the runner the tools it wrote;
 * verify and planAudit then need a downloaded eprom.bin, and both take items in the form
 * listJournals builds. audit carries out the plan from planAudit. Problems with starting a tool
 * are mostly signalled at once through notice, while findings about a task travel in its result. A
 * changed tool ends verify and audit early.
 */
#include "frontend/workflows.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include "codec/progress.h"
#include "frontend/deploy.h"
#include "frontend/qttext.h"
#include "frontend/tooloutput.h"
#include "journal/filename.h"

namespace kestrin {

namespace {

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}
QString u(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

Notice information(const QString& text) {
  return {Notice::Kind::Information, text};
}
Notice warning(const QString& text) {
  return {Notice::Kind::Warning, text};
}

// Brackets one tool run for whoever locks the commands meanwhile.
class Running {
 public:
  // The constructor and destructor emit the pair, so an early return cannot leave the commands
  // locked. Copying is deleted because a second destructor would signal the end twice.
  explicit Running(Workflows* w) : w_(w) { emit w_->toolRunning(true); }
  ~Running() { emit w_->toolRunning(false); }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  Workflows* w_;
};

}  // namespace

Workflows::Workflows(QString workDir, QString luaProgram, QObject* parent)
    : QObject(parent), luaProgram_(std::move(luaProgram)), runner_(std::move(workDir)) {}

QString Workflows::path(const QString& fileName) const {
  return workDir() + QLatin1Char('/') + fileName;
}

QString Workflows::toolPath(const char* tool) const {
  return path(QString::fromLatin1(tool));
}

// The tool's name comes from the runner's last error, so call this right after the refused run,
// before another run can replace it.
Notice Workflows::changedTool() const {
  return {Notice::Kind::Critical,
          u("Nástroj %1 bol zmenený; overenie nie je možné.").arg(runner_.lastError())};
}

// ToolChanged ends the workflow: its later runs would be refused as well.
RunResult Workflows::runHidden(const QString& program, const QStringList& args,
                               const QString& outputFile) {
  // Lives until the function returns, so a notice emitted below arrives while toolRunning(true)
  // still holds.
  Running running(this);
  const RunResult r = runner_.runToFile(program, args, outputFile);
  // Only these two results are reported. A crash or a failing exit status passes without a notice,
  // and callers judge such a run by the files it left.
  if (r == RunResult::FailedToStart) {
    emit notice(
        {Notice::Kind::Critical, u("Program %1 sa nepodarilo spustiť: %2")
                                     .arg(QFileInfo(program).fileName(), runner_.lastError())});
  } else if (r == RunResult::ToolChanged) {
    emit notice(changedTool());
  }
  return r;
}

DeploymentResult Workflows::deploy(const QHash<QString, QByteArray>& standIns) {
  Deployment deployed = deployTools(workDir(), standIns);
  // Moves only the list of written tools; the list of failed ones is still needed for the result
  // below.
  runner_.setDeployedTools(std::move(deployed.written));
  DeploymentResult result{deployed.failed, {}};
  // A partial deployment is not fatal: the operator is warned and the tools that were written
  // remain usable.
  if (!result.failed.isEmpty()) {
    result.notices << warning(u("Tieto súbory sa nepodarilo zapísať do adresára programu %1:\n%2\n"
                                "Funkcie, ktoré ich potrebujú, nebudú pracovať.")
                                  .arg(workDir(), result.failed.join(QLatin1Char('\n'))));
  }
  return result;
}

void Workflows::removeTools() {
  removeToolsAndTemporaries(workDir());
}

std::optional<QDateTime> Workflows::keptFiscalMemory() const {
  const QFileInfo eprom(path(QStringLiteral("eprom.bin")));
  // Presence is the whole test here; the image's content is left to the tools that read it.
  if (!eprom.exists()) return std::nullopt;
  return eprom.lastModified();
}

// --- Owner panel and fiscal memory --------------------------------------------------------

OwnerPanel Workflows::readOwner() {
  // The run's result is not used. What counts is the first line of "firma", which names the DKP
  // and so the journal file that was fetched.
  runHidden(toolPath("download"), {"-pkuv:", "-j", "0001"}, QStringLiteral("firma"));
  const auto firma = readLines(path(QStringLiteral("firma")).toStdString());
  const std::string firstLine = firma && !firma->empty() ? firma->front() : std::string();
  const std::string dkp = dkpFromFirstLine(firstLine);
  const std::string journal = ::journal::journalFileName(dkp, 1);

  OwnerLines owner;
  // The order matters: the name is built from downloader output, so it must pass as a plain file
  // name before the conversion opens anything under it.
  bool ok = !dkp.empty() && isPlainFileName(journal) &&
            ConvertCodePage(workDir().toStdString(), journal) == CONVERT_OK;
  // Owner lines are taken from the signed text of a file that is one journal: text the
  // printer appended outside its signature must not name the owner.
  const bool layout = ok && journalLayout(path(u(journal)).toStdString()) == 1;
  ok = ok && layout;
  if (ok) {
    // Read from the converted copy, since fromCp1250 below expects Windows-1250 bytes and not the
    // printer's own code page.
    const auto lines = readLines(path(u(journal) + QStringLiteral(".x")).toStdString());
    ok = lines.has_value();
    if (ok)
      for (const std::string& line : *lines) applyOwnerLine(line, &owner);
  }

  OwnerPanel panel;
  panel.dkp = u(dkp);
  if (ok) {
    panel.outcome = OwnerPanel::Outcome::Read;
    for (size_t i = 0; i < owner.size(); ++i) panel.lines[i] = fromCp1250(owner[i]);
  } else if (layout || dkp.empty() || !QFileInfo::exists(path(u(journal)))) {
    // The downloader's own first line names the cause.
    panel.outcome = OwnerPanel::Outcome::NotDownloaded;
    panel.downloaderSaid = u(std::string(trimBlanks(firstLine)));
  } else {
    // Left for a DKP that was read and a journal that is on disk, but whose layout was not
    // confirmed.
    panel.outcome = OwnerPanel::Outcome::NotAJournal;
  }
  return panel;
}

FiscalMemoryDownload Workflows::downloadFiscalMemory() {
  FiscalMemoryDownload result;
  RunResult r;
  int exitCode = 0;
  {
    // The inner block ends the running state before the outcome is worked out.
    Running running(this);
    r = runner_.runCaptured(toolPath("download"), {"-pkuv:", "-t", "2", "-o", "eprom.bin"},
                            [this, &result](const QByteArray& piece) {
                              // Progress lines end in a carriage return: the latest counts.
                              QByteArray text = piece;
                              // With line feeds turned into carriage returns, one split handles
                              // both. A piece "10%\r20%\r" splits into "10%", "20%" and an empty
                              // part, so "20%" is shown.
                              text.replace('\n', '\r');
                              QString shown;
                              for (const QByteArray& p : text.split('\r'))
                                if (!p.trimmed().isEmpty()) shown = QString::fromUtf8(p.trimmed());
                              // A blank piece does not wipe the last line, which has to survive as
                              // the reason shown when the download fails; the signal below still
                              // goes out, with empty text.
                              if (!shown.isEmpty()) result.lastLine = shown;
                              emit fiscalMemoryOutput(shown);
                            });
    exitCode = runner_.lastExitCode();
  }
  // The cases without a proper run come first, because the exit status says something only about a
  // program that ran.
  if (r == RunResult::ToolChanged) {
    result.outcome = FiscalMemoryDownload::Outcome::ToolChanged;
    result.notices << changedTool();
  } else if (r == RunResult::FailedToStart) {
    // No notice is added here; the outcome alone tells the caller.
    result.outcome = FiscalMemoryDownload::Outcome::CannotStart;
  } else if (r == RunResult::Crashed || exitCode != 0) {
    // The downloader said why it stopped; a partial image must not read as a success.
    result.outcome = FiscalMemoryDownload::Outcome::Failed;
  } else {
    result.outcome = FiscalMemoryDownload::Outcome::Downloaded;
  }
  return result;
}

// --- Journal list ---------------------------------------------------------------------------

JournalList Workflows::listJournals() {
  JournalList list;
  const RunResult r = runHidden(toolPath("download"), {"-pkuv:", "-l"}, QStringLiteral("ejlist"));
  const auto lines = readLines(path(QStringLiteral("ejlist")).toStdString());
  // True for a readable file even when it names no journal, so "no output" and "empty list" stay
  // apart in the notices below.
  list.listed = lines.has_value();
  if (lines) {
    for (const std::string& line : *lines) {
      // A listing line starts with its date; the downloader's error lines ("Dirlist
      // error: ...", also for an entry it refused) name no journal.
      if (line.empty() || line[0] < '0' || line[0] > '9') continue;
      list.items << u(listItemFromLine(line));
    }
  }
  if (!lines) {
    if (r != RunResult::ToolChanged)  // a refused run has been reported already
      list.notices << warning(
          u("Zoznam súborov KZ sa nepodarilo načítať: program download nevytvoril výstup."));
  } else if (list.items.isEmpty()) {
    list.notices << information(
        u("Tlačiareň neposkytla žiadny súbor Kontrolného Záznamu; zoznam je prázdny."));
  }
  return list;
}

// --- Verification ---------------------------------------------------------------------------

Verification Workflows::verify(const QString& listItem) {
  Verification v;
  // These checks run before any signal or tool, so a refused request leaves the files on disk
  // untouched.
  if (!keptFiscalMemory()) {
    v.notices << information(
        u("Fiskálna pamäť nebola stiahnutá. Pred testom overenia pravosti je "
          "potrebné ju stiahnúť."));
    return v;
  }
  const std::string item = listItem.toStdString();
  if (item.empty()) {
    v.notices << information(
        u("Nie je vybraný žiadny súbor KZ. Načítajte zoznam Kontrolných "
          "Záznamov a vyberte súbor."));
    return v;
  }
  const std::string fileName = itemFileName(item);
  v.fileName = u(fileName);
  v.description = u(itemDescription(item));
  // The name comes from the printer's listing and is about to be deleted, fetched and passed to
  // two tools, so it is checked first.
  if (!isPlainFileName(fileName)) {
    v.notices << warning(
        u("Názov súboru KZ \"%1\" nie je platný; súbor nemožno overiť.").arg(v.fileName));
    return v;
  }

  v.step = Verification::Step::Fetching;
  emit verificationProgress(v);
  const QString journal = path(v.fileName);
  QFile::remove(journal);  // so that a failed download cannot pass for this one
  // Kept only to spot a changed tool. Whether the download worked is decided by the file being
  // there, which is conclusive because the old copy was removed.
  const RunResult downloaded =
      runHidden(toolPath("download"), {"-pkuv:", "-j", u(itemJournalNumber(item))}, QString());
  // Signalled when the download has ended, whether or not it brought a file; the check for that
  // follows.
  v.step = Verification::Step::Fetched;
  emit verificationProgress(v);
  if (downloaded == RunResult::ToolChanged) return v;
  if (!QFileInfo::exists(journal)) {
    v.notices << warning(
        u("Súbor KZ %1 sa nepodarilo stiahnuť z tlačiarne; overenie neprebehlo.").arg(v.fileName));
    return v;
  }

  // Collects the checks that gave no verdict. A chain check without one does not stop the
  // cross-check, so the operator gets whatever could be found out.
  QStringList missing;
  if (runHidden(luaProgram_, {"brenna.lua", v.fileName}, QStringLiteral("varnel1")) ==
      RunResult::ToolChanged)
    return v;
  if (const auto lines = readLines(path(QStringLiteral("varnel1")).toStdString())) {
    const ChainCheckResult chain = parseChainCheck(*lines);
    if (chain.created) v.rows[0] = u(*chain.created);
    // Without a verdict line the state stays negative, which is not the same as 0, a signature
    // found invalid.
    if (chain.signatureState) v.signatureState = *chain.signatureState;
  }
  v.step = Verification::Step::ChainChecked;
  emit verificationProgress(v);
  if (v.signatureState < 0) missing << u("kontrola digitálneho podpisu (brenna.lua)");

  // If this run is refused, the chain verdict already in `v` is returned, but `complete` is not
  // set.
  if (runHidden(toolPath("varnel-sk"), {"eprom.bin", v.fileName},
                QStringLiteral("varnelvseprom")) == RunResult::ToolChanged)
    return v;
  if (const auto lines = readLines(path(QStringLiteral("varnelvseprom")).toStdString())) {
    const ReportResult report = parseReport(*lines);
    for (size_t i = 0; i < report.rows.size(); ++i)
      if (report.rows[i]) v.rows[i + 2] = u(*report.rows[i]);
    v.untrustworthy = report.untrustworthy;
    if (report.crossCheckState) v.crossCheckState = *report.crossCheckState;
  }
  v.step = Verification::Step::CrossChecked;
  emit verificationProgress(v);
  if (v.crossCheckState < 0) missing << u("krížová kontrola KZ s FP (varnel-sk)");

  // Means that both steps were gone through, not that both gave a verdict; a cross-check that
  // could not start still ends here, with a warning.
  v.complete = true;
  if (!missing.isEmpty()) {
    v.notices << warning(u("Tieto kontroly nedali výsledok, súbor KZ %1 preto nie je overený:\n%2")
                             .arg(v.fileName, missing.join(QLatin1Char('\n'))));
  }
  return v;
}

// --- Document viewer ------------------------------------------------------------------------

DocumentsTarget Workflows::documentsOf(const QString& item) const {
  // The plain name test comes before the lookup, so an item cannot point outside the work
  // directory.
  const std::string fileName = itemFileName(item.toStdString());
  if (!isPlainFileName(fileName) || !QFileInfo::exists(path(u(fileName)))) {
    return {QString(),
            {information(u("Súbor KZ %1 sa v adresári programu nenachádza. Overte ho znova "
                           "tlačidlom \"Overenie pravosti\".")
                             .arg(u(fileName)))}};
  }
  return {u(fileName), {}};
}

// Every early return hands back the result as it was created; `loaded` is set only after the last
// write has been flushed.
Documents readDocuments(const QString& workDir, const QString& fileName) {
  Documents result;
  const std::string dir = workDir.toStdString();
  const std::string name = fileName.toStdString();
  if (!isPlainFileName(name)) return result;
  // Only the one signed message is shown: the filter below takes it by line position, and
  // text outside it (a second message, lines after the signature) no signature vouches for.
  const int layout = journalLayout(dir + "/" + name);
  // Negative means unreadable and ends here. 0 goes on with no documents, so the caller gets a
  // loaded result that is marked as not a journal.
  if (layout < 0) return result;
  std::vector<std::string> documents;
  if (layout == 1) {
    if (ConvertCodePage(dir, name) != CONVERT_OK) return result;
    const auto converted = readLines(dir + "/" + name + ".x");
    if (!converted) return result;
    documents = filterDocuments(*converted);
  }

  // Truncated even when there are no documents, so text from an earlier reading does not stay
  // behind. The file gets the Windows-1250 bytes as they are, while `lines` gets them decoded.
  QFile xx(workDir + QLatin1Char('/') + fileName + QStringLiteral(".xx"));
  if (!xx.open(QIODevice::WriteOnly | QIODevice::Truncate)) return result;
  QStringList lines;
  for (const std::string& line : documents) {
    xx.write(line.data(), static_cast<qint64>(line.size()));
    xx.write("\n", 1);
    lines << fromCp1250(line);
  }
  // The single writes are not checked because they are buffered; a failure to store them shows
  // here.
  if (!xx.flush()) return result;
  xx.close();
  result.loaded = true;
  result.isJournal = layout == 1;
  result.lines = lines;
  return result;
}

// --- Audit of every journal -----------------------------------------------------------------

AuditPlan Workflows::planAudit(const QStringList& items) const {
  AuditPlan plan;
  if (!keptFiscalMemory()) {
    plan.notices << information(
        u("Fiskálna pamäť nebola stiahnutá. Pred overením kontrolných "
          "záznamov je potrebné ju stiahnúť."));
    return plan;
  }
  if (items.isEmpty()) {
    plan.notices << information(
        u("Zoznam Kontrolných Záznamov je prázdny. Načítajte ho a "
          "overenie spustite znova."));
    return plan;
  }
  // Those not in the directory yet are fetched as the verification of one journal fetches it.
  for (const QString& listItem : items) {
    const std::string item = listItem.toStdString();
    const std::string fileName = itemFileName(item);
    // Skipped without a notice, so one odd name does not keep the other journals from being
    // audited.
    if (!isPlainFileName(fileName)) continue;
    if (!QFileInfo::exists(path(u(fileName))))
      plan.fetch.append({u(itemJournalNumber(item)), u(fileName)});
  }
  // Set even when nothing has to be fetched; audit then goes straight to its last step.
  plan.ready = true;
  return plan;
}

AuditOutcome Workflows::audit(const AuditPlan& plan) {
  AuditOutcome outcome;
  QStringList notFetched;
  QString failure;
  const auto& fetch = plan.fetch;
  // One step per journal and one for the audit itself. Three journals make 4 steps: downloads at
  // 0, 1 and 2, the audit at 3, and 4 when it is done.
  const int steps = static_cast<int>(fetch.size()) + 1;
  // The figures vamor-audit shows on a terminal: journals done, bytes, rate, time left.
  QElapsedTimer clock;
  clock.start();
  qint64 bytes = 0;
  auto figures = [&](int done) {
    progress_t p;
    p.done = static_cast<unsigned long>(done);
    p.total = static_cast<unsigned long>(fetch.size());
    p.bytes = static_cast<unsigned long long>(bytes);
    p.seconds = static_cast<double>(clock.elapsed()) / 1000.0;
    // Divides by the number of journals, so `figures` may be called only when there are some; the
    // loop and the condition after it see to that. One of three done gives 0.33.
    p.fraction = static_cast<double>(done) / static_cast<double>(fetch.size());
    char text[128];
    formatProgress(&p, PROGRESS_SK, text, sizeof text);
    return QString::fromUtf8(text);
  };
  for (int i = 0; i < fetch.size(); ++i) {
    emit auditStep(u("Sťahujem súbor KZ %1…\n%2").arg(fetch[i].second, figures(i)), i, steps);
    const RunResult r =
        runHidden(toolPath("download"), {"-pkuv:", "-j", fetch[i].first}, QString());
    // runHidden has signalled the changed tool already, so marking the outcome as ended is enough.
    if (r == RunResult::ToolChanged) {
      outcome.ended = true;
      return outcome;
    }
    // The plan holds only journals that were not on disk, so a file found now counts as fetched
    // and adds its size to the figures. A missing one is noted and the loop goes on.
    if (const QFileInfo file(path(fetch[i].second)); file.exists())
      bytes += file.size();
    else
      notFetched << fetch[i].second;
  }
  emit auditStep(fetch.isEmpty() ? u("Overujem všetky kontrolné záznamy…")
                                 : u("Overujem všetky kontrolné záznamy…\n%1")
                                       .arg(figures(static_cast<int>(fetch.size()))),
                 steps - 1, steps);
  // Removed first so that a report from an earlier audit cannot be read as the result of this one.
  for (const char* name : {"audit.json", "audit.html", "audit.pdf"}) QFile::remove(path(u(name)));
  RunResult r;
  {
    // Started directly and not through runHidden, which has no place for a separate error file; a
    // failed start is then reported in the outcome, not as a signal.
    Running running(this);
    r = runner_.runToFile(toolPath("vamor-audit"),
                          {"-q", "--lang", "sk", "--json", "audit.json", "--html", "audit.html",
                           "--pdf", "audit.pdf", "."},
                          QStringLiteral("auditstatement"), QStringLiteral("auditerror"));
  }
  // An empty text with the step equal to the total marks the end, and is sent before the result is
  // examined so that failures reach it too.
  emit auditStep(QString(), steps, steps);
  if (r == RunResult::ToolChanged) {
    emit notice(changedTool());
    outcome.ended = true;
    return outcome;
  }
  // Exit status 0 and 2 are verdicts; 1 is an audit that could not be made.
  if (r != RunResult::Finished || runner_.lastExitCode() == 1) {
    // The first line the tool wrote to its error file is the best reason; without one, the
    // runner's own error has to do.
    const auto said = readLines(path(QStringLiteral("auditerror")).toStdString());
    failure = said && !said->empty() ? u(said->front()) : runner_.lastError();
  }

  outcome.summary = readAuditReport(path(QStringLiteral("audit.json")));
  if (!failure.isEmpty() || !outcome.summary) {
    // A summary that could be read is dropped as well when the run failed, so the caller never
    // gets figures together with a failure.
    outcome.summary.reset();
    outcome.notices << warning(
        u("Overenie všetkých kontrolných záznamov sa nepodarilo.\n%1").arg(failure));
    return outcome;
  }
  // The statement in the operator's language, as vamor-audit printed it for this report.
  if (const auto said = readLines(path(QStringLiteral("auditstatement")).toStdString());
      said && !said->empty() && !said->front().empty())
    outcome.summary->statement = u(said->front());
  // Journals that could not be fetched do not undo the audit: the summary stands, and the warning
  // names what it does not cover.
  if (!notFetched.isEmpty())
    outcome.notices << warning(
        u("Tieto súbory KZ sa nepodarilo stiahnuť z tlačiarne; v správe chýbajú:\n%1")
            .arg(notFetched.join(QLatin1Char('\n'))));
  return outcome;
}

}  // namespace kestrin
