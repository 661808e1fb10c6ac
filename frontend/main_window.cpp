/*
 * Runs the operator's window: clicks, keys and window events call the Workflows object, and what
 * it returns or signals is written into the labels, the gauge, the grid and the verdict pictures.
 * Construction builds the controls, connects the workflow signals and deploys the tools; the first
 * show event then queues the question about a kept fiscal memory and the reading of the owner. A
 * verification reports its steps through a signal while the call is still running, and the return
 * value carries the notices. busy_ counts the locks held meanwhile and holds off closing, a new
 * audit and selectAndVerify.
 */
#include "frontend/main_window.h"

#include <QCloseEvent>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "frontend/document_viewer.h"
#include "frontend/tooloutput.h"
#include "vamor_version.h"

using namespace kestrin;

namespace {

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}
QString u(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

// The labels are in no Qt layout, so without adjustSize a longer text would be cut at the former
// width.
void setAutoText(QLabel* l, const QString& text) {
  l->setText(text);
  l->adjustSize();
}

// "file date" as the operator reads it: short date, long time, seconds rounded down to
// even as the file system of the printer's PCs keeps them, no time at midnight.
QString fileDateText(const QDateTime& t) {
  QTime time = t.time();
  // Clearing the lowest bit rounds down: 13:45:07 becomes 13:45:06. 00:00:01 becomes midnight, and
  // the time is then left out.
  time = QTime(time.hour(), time.minute(), time.second() & ~1);
  const QLocale loc;
  QString text = loc.toString(t.date(), QLocale::ShortFormat);
  if (time != QTime(0, 0, 0)) {
    // Taking the zone letter out of a format such as "HH:mm:ss t" leaves its space behind, hence
    // the trim.
    QString fmt = loc.timeFormat(QLocale::LongFormat);
    fmt.remove(QLatin1Char('t'));  // no time zone name
    text += QLatin1Char(' ') + loc.toString(time, fmt.trimmed());
  }
  return text;
}

}  // namespace

// Keeps the operator from starting a second command, or closing the window, while a child
// runs; the nested wait would otherwise run handlers inside handlers.
class TForm1::CommandLock {
 public:
  // Records each widget's state before disabling it. A lock taken while another is held finds the
  // five already disabled and later puts that back, so nested locks must be released newest first.
  explicit CommandLock(TForm1* f) : f_(f) {
    ++f_->busy_;
    for (size_t i = 0; i < widgets().size(); ++i) {
      enabled_[i] = widgets()[i]->isEnabled();
      widgets()[i]->setEnabled(false);
    }
  }
  // Overwrites whatever was enabled or disabled while the lock was held; a handler that wants a
  // lasting button state must set it before the lock is taken or after it is gone.
  ~CommandLock() {
    for (size_t i = 0; i < widgets().size(); ++i) widgets()[i]->setEnabled(enabled_[i]);
    --f_->busy_;
  }

 private:
  std::array<QWidget*, 5> widgets() const {
    return {f_->Button1, f_->Button2, f_->btIntegritaEJ, f_->btOpisblokov, f_->ListBoxEJ};
  }
  TForm1* f_;
  std::array<bool, 5> enabled_{};
};

// workflows_ reads env_, not the moved-from parameter, which works because the class declares env_
// first. The controls must exist before the connections and FormCreate use them.
TForm1::TForm1(Environment env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), workflows_(env_.programDir, env_.luaProgram) {
  buildControls();
  connect(&workflows_, &Workflows::notice, this, [this](const Notice& n) { showNotice(n); });
  connect(&workflows_, &Workflows::toolRunning, this, &TForm1::toolRunning);
  // Each report moves the gauge by one; an empty text keeps the message already shown.
  connect(&workflows_, &Workflows::fiscalMemoryOutput, this, [this](const QString& shown) {
    lbeprom->setText(shown.isEmpty() ? lbeprom->text() : shown);
    setGauge(pbeprom->value() + 1);
  });
  connect(&workflows_, &Workflows::verificationProgress, this, &TForm1::showVerification);
  // A key, not a control: the window keeps its layout.
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
          &TForm1::ShowAbout);
  // The audit of every journal: in the list's context menu and on a key, no new control.
  actAuditAll = new QAction(u("Overiť všetky kontrolné záznamy"), this);
  actAuditAll->setObjectName("actAuditAll");
  actAuditAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  actAuditAll->setShortcutContext(Qt::WindowShortcut);
  // A shortcut works through the widget its action was added to, so this makes the key work with
  // the menu closed.
  addAction(actAuditAll);
  connect(actAuditAll, &QAction::triggered, this, &TForm1::AuditAllClick);
  ListBoxEJ->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListBoxEJ, &QWidget::customContextMenuRequested, this, &TForm1::showListMenu);
  FormCreate();
}

// Defined here because the header only names CommandLock, and destroying the pointers in runLocks_
// needs the complete class.
TForm1::~TForm1() = default;

QString TForm1::selectedItem() const {
  QListWidgetItem* item = ListBoxEJ->currentItem();
  return item ? item->text() : QString();
}

// Rows count from 1 and the table from 0, so row 8 is table row 7. layResultGrid fills rows 1 to
// 11 with items; outside them item() returns null, which is dereferenced here.
QString TForm1::resultValue(int row) const {
  return ValueListEditor1->item(row - 1, 1)->text();
}

void TForm1::setResultValue(int row, const QString& value) {
  ValueListEditor1->item(row - 1, 1)->setText(value);
}

// Row 11 is left out because it gets no text, just the mark that ValueListEditor1DrawCell paints
// from CrossCheckState.
void TForm1::clearResultRows() {
  for (int row = 1; row <= 10; ++row) setResultValue(row, QString());
}

void TForm1::hideVerdictPictures() {
  for (QLabel* l : {idigi_ok, idigi_nok, ieprom_ok, ieprom_nok}) l->hide();
}

// State 1 shows the first picture, 0 the second and -1 neither. The grid paints its marks from the
// state fields, which the table does not watch, so it has to be told to repaint.
void TForm1::showVerdict(QLabel* ok, QLabel* nok, int state) {
  ValueListEditor1->viewport()->update();
  ok->setVisible(state == 1);
  nok->setVisible(state == 0);
}

// Callers may pass more than the maximum to mean "full": with the present range 3000 becomes 2050.
void TForm1::setGauge(int value) {
  // The gauge clips, where QProgressBar would ignore a value outside its range.
  pbeprom->setValue(std::clamp(value, pbeprom->minimum(), pbeprom->maximum()));
}

void TForm1::showNotice(const Notice& notice, QWidget* parent) {
  const QMessageBox::Icon icon = notice.kind == Notice::Kind::Critical  ? QMessageBox::Critical
                                 : notice.kind == Notice::Kind::Warning ? QMessageBox::Warning
                                                                        : QMessageBox::Information;
  showMessage(env_, parent ? parent : this, icon, notice.text);
}

void TForm1::showNotices(const QList<Notice>& notices, QWidget* parent) {
  for (const Notice& n : notices) showNotice(n, parent);
}

void TForm1::toolRunning(bool running) {
  // A start pushes a lock and an end releases the newest, which gives the reverse order
  // CommandLock needs. An end with no lock held does nothing.
  if (running)
    runLocks_.push_back(std::make_unique<CommandLock>(this));
  else if (!runLocks_.empty())
    runLocks_.pop_back();
}

void TForm1::ShowAbout() {
  // The arg() call with three strings fills the places in one pass, so a "%1" inside the directory
  // name is left as it is.
  showMessage(env_, this, QMessageBox::Information,
              u("kestrin %1\n%2\n\nPracovný adresár: %3")
                  .arg(QStringLiteral(VAMOR_VERSION), u(kAppTitle), env_.programDir));
}

// --- Creation and close ------------------------------------------------------------------

void TForm1::FormCreate() {
  // Qt widgets paint double-buffered already.
  const DeploymentResult deployed = workflows_.deploy(env_.toolStandIns);
  deployFailures_ = deployed.failed;
  showNotices(deployed.notices);
  ValueListEditor1->move(8, 2);
  ValueListEditor1->hide();
  // Centres both pairs and puts the two pictures of a pair at the same x: with a panel 334 wide
  // and a picture 110 wide that is 167 - 55 = 112. The x given in layVerificationPanel is
  // replaced; y is kept.
  idigi_ok->move(Panel1->width() / 2 - idigi_ok->width() / 2, idigi_ok->y());
  idigi_nok->move(idigi_ok->x(), idigi_nok->y());
  ieprom_ok->move(Panel1->width() / 2 - ieprom_ok->width() / 2, ieprom_ok->y());
  ieprom_nok->move(ieprom_ok->x(), ieprom_nok->y());
}

// A window can receive several close events; closed_ lets the tools be removed once.
void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  workflows_.removeTools();
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Show events come again when the window is hidden and shown, but the start-up work belongs to
  // the first.
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the window has painted: FormShow waits for a download.
  QTimer::singleShot(0, this, &TForm1::FormShow);
}

void TForm1::closeEvent(QCloseEvent* event) {
  // FormClose removes the tools, so it must not run while a child may be using one. The refused
  // close is not remembered; the operator has to close again.
  if (busy_ > 0) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// --- Main window handlers ----------------------------------------------------------------

void TForm1::FormShow() {
  // Any answer but Yes leaves the gauge, the message and the button as they were.
  if (const auto kept = workflows_.keptFiscalMemory()) {
    const QString date = fileDateText(*kept);
    const auto answer = showMessage(env_, this, QMessageBox::Information,
                                    u("V adresáry sa nachádza stiahnutá fiskálna pamäť zo dňa ") +
                                        date + u("\r\nChcete ju používať?"),
                                    QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
      setGauge(3000);
      lbeprom->setText(u("Obsah súboru FP úspešne načítaný. Súbor FP zo dňa ") + date);
      Button1->setEnabled(true);
    }
  }
  gbVlastnik->setTitle(u("Vlastník ...čítam údaje"));
  showOwner(workflows_.readOwner());
  gbVlastnik->setTitle(u("Vlastník"));
  // Emitted last, so a receiver finds the owner panel already filled.
  emit formShown();
}

void TForm1::showOwner(const OwnerPanel& owner) {
  // The DKP is written for every outcome. Each case below then sets the other three lines, so no
  // text from an earlier state remains beside the new one.
  lbDKP->setText(u("DKP: ") + owner.dkp);
  switch (owner.outcome) {
    case OwnerPanel::Outcome::Read:
      lbFirma->setText(owner.lines[0]);
      lbAdresa->setText(owner.lines[1]);
      lbICO->setText(owner.lines[2]);
      break;
    case OwnerPanel::Outcome::NotDownloaded:
      // Say why the panel is empty; the downloader's own first line names the cause.
      lbFirma->setText(u("Údaje o vlastníkovi sa nepodarilo načítať."));
      lbAdresa->setText(u("Súbor KZ č. 0001 sa nepodarilo stiahnuť z tlačiarne."));
      lbICO->setText(owner.downloaderSaid);
      break;
    case OwnerPanel::Outcome::NotAJournal:
      lbFirma->setText(u("Údaje o vlastníkovi sa nepodarilo načítať."));
      lbAdresa->setText(u("Súbor KZ č. 0001 nemá tvar kontrolného záznamu."));
      lbICO->setText(QString());
      break;
  }
}

void TForm1::Button1Click() {
  setGauge(0);
  Button1->setEnabled(false);
  // Button1 is already disabled here, so a lock taken during the download records and restores
  // just that. The setEnabled(true) after the switch is what brings the button back, whatever the
  // outcome.
  const FiscalMemoryDownload d = workflows_.downloadFiscalMemory();
  showNotices(d.notices);
  switch (d.outcome) {
    case FiscalMemoryDownload::Outcome::ToolChanged:
      break;
    case FiscalMemoryDownload::Outcome::CannotStart:
      lbeprom->setText(u("Error: Cannot start selected DOS application!"));
      setGauge(3000);
      break;
    case FiscalMemoryDownload::Outcome::Failed:
      lbeprom->setText(u("Chyba: fiskálnu pamäť sa nepodarilo stiahnuť. ") + d.lastLine);
      break;
    case FiscalMemoryDownload::Outcome::Downloaded:
      setGauge(3000);
      lbeprom->setText(u("EPROM úspešne stiahuntá."));
      break;
  }
  Button1->setEnabled(true);
}

void TForm1::Button2Click() {
  btIntegritaEJ->setEnabled(true);
  // Filling and selecting by the program is no operator's click.
  ListBoxEJ->blockSignals(true);
  ListBoxEJ->clear();
  ListBoxEJ->blockSignals(false);
  const JournalList list = workflows_.listJournals();
  // This silences the list widget's own signals, not its model's, so the rows still appear but
  // ListBoxEJClick does not run. The description is therefore set by hand below.
  ListBoxEJ->blockSignals(true);
  ListBoxEJ->addItems(list.items);
  if (ListBoxEJ->count() > 0) ListBoxEJ->setCurrentRow(0);
  ListBoxEJ->blockSignals(false);
  if (ListBoxEJ->count() > 0) {
    setAutoText(lbEJpopis, u("Súbor KZ: ") + u(itemDescription(selectedItem().toStdString())));
  } else {
    setAutoText(lbEJpopis, QString());
  }
  setAutoText(lbEJpocet, u("Počet fiskálnych súborov: ") + QString::number(ListBoxEJ->count()));
  showNotices(list.notices);
}

// Takes the former journal's results off the screen. SignatureState and CrossCheckState keep their
// values; ResultsCleared stops the grid from painting them until the next verification starts
// fetching.
void TForm1::ListBoxEJClick() {
  btOpisblokov->setEnabled(false);
  setAutoText(lbEJpopis, u("Súbor KZ: ") + u(itemDescription(selectedItem().toStdString())));
  clearResultRows();
  ResultsCleared = true;
  hideVerdictPictures();
  ValueListEditor1->viewport()->update();
}

// Called from eventFilter before the list handles the key, so the description is that of the row
// selected so far. If the key then moves the selection, currentRowChanged runs ListBoxEJClick.
void TForm1::ListBoxEJKeyPress(QChar) {
  btOpisblokov->setEnabled(false);
  setAutoText(lbEJpopis, u("Fiskálny súbor: ") + u(itemDescription(selectedItem().toStdString())));
  clearResultRows();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBoxEJ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    // Arrow keys carry no text and Enter carries a control character, so neither passes this test.
    if (!key->text().isEmpty() && key->text().front().isPrint())
      ListBoxEJKeyPress(key->text().front());
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::cbLogClick() {
  // Flips the grid instead of reading the check box; they agree because FormCreate hides the grid
  // while the box starts unchecked.
  ValueListEditor1->setVisible(ValueListEditor1->isHidden());
}

// --- Verification ------------------------------------------------------------------------

void TForm1::btIntegritaEJClick() {
  // Rows and verdicts reach the form through showVerification before this call returns.
  const Verification v = workflows_.verify(selectedItem());
  if (v.complete) btOpisblokov->setEnabled(true);
  showNotices(v.notices);
}

// Each step as the verification reaches it: the operator sees the first verdict while the
// second tool runs.
void TForm1::showVerification(const Verification& v) {
  switch (v.step) {
    case Verification::Step::Refused:
      break;
    case Verification::Step::Fetching:
      hideVerdictPictures();
      ResultsCleared = false;
      // A tool that prints no verdict must not leave the previous journal's verdict drawn.
      SignatureState = -1;
      CrossCheckState = -1;
      ValueListEditor1->viewport()->update();
      setAutoText(lbEJpopis, u("Sťahujem..."));
      break;
    case Verification::Step::Fetched:
      setAutoText(lbEJpopis, u("Súbor KZ: ") + v.description);
      break;
    case Verification::Step::ChainChecked:
      // Grid row n comes from rows[n - 1], and an unset entry leaves its cell alone. Row 2 gets no
      // text, since its mark is painted from SignatureState.
      if (v.rows[0]) setResultValue(1, *v.rows[0]);
      if (v.signatureState >= 0) {
        SignatureState = v.signatureState;
        showVerdict(idigi_ok, idigi_nok, SignatureState);
      }
      break;
    case Verification::Step::CrossChecked:
      for (int row = 3; row <= 10; ++row)
        if (v.rows[row - 1]) setResultValue(row, *v.rows[row - 1]);
      if (v.untrustworthy) ValueListEditor1->viewport()->update();
      // A negative state is no verdict: the field keeps the -1 set at Fetching and both pictures
      // stay hidden.
      if (v.crossCheckState >= 0) {
        CrossCheckState = v.crossCheckState;
        showVerdict(ieprom_ok, ieprom_nok, CrossCheckState);
      }
      break;
  }
}

// --- Document viewer ---------------------------------------------------------------------

void TForm1::btOpisblokovClick() {
  const DocumentsTarget target = workflows_.documentsOf(selectedItem());
  if (target.fileName.isEmpty()) {
    showNotices(target.notices);
    return;
  }
  TForm2 viewer(env_.programDir, target.fileName, this);
  if (!viewer.loaded()) {
    showMessage(
        env_, this, QMessageBox::Warning,
        u("Doklady súboru KZ %1 sa nepodarilo pripraviť na zobrazenie.").arg(target.fileName));
    return;
  }
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1024, 768);
  const int mainWidth = frameGeometry().width();
  const int viewerWidth = viewer.frameGeometry().width();
  // Centres the two windows as one block: on a screen 1920 wide, frames of 640 and 400 put this
  // window at 960 - 520 = 440 and the viewer at 1080, which leaves 440 free on the right.
  move(screen.x() + screen.width() / 2 - (mainWidth + viewerWidth) / 2, y());
  viewer.setFixedHeight(height());
  viewer.move(x() + mainWidth, y());
  viewer.exec();
}

// --- Audit of every journal -----------------------------------------------------------------

void TForm1::showListMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(actAuditAll);
  // For a scroll area such as the list, the signal gives the position in viewport coordinates.
  menu.exec(ListBoxEJ->viewport()->mapToGlobal(pos));
}

void TForm1::AuditAllClick() {
  if (busy_ > 0) return;  // the key works while a child runs; the command does not
  QStringList items;
  for (int i = 0; i < ListBoxEJ->count(); ++i) items << ListBoxEJ->item(i)->text();
  const AuditPlan plan = workflows_.planAudit(items);
  if (!plan.ready) {
    showNotices(plan.notices);
    return;
  }
  // Closing also deletes the old window, because of WA_DeleteOnClose below; results_ is a QPointer
  // and turns null by itself.
  if (results_) results_->close();

  AuditOutcome outcome;
  {
    // Covers the whole audit, including the time between tools; locks from toolRunning nest inside
    // it. The block ends before any notice or result is shown, so the controls are usable again by
    // then.
    CommandLock lock(this);
    AuditProgress progress(this);
    progress.show();
    const auto step = connect(&workflows_, &Workflows::auditStep, &progress, &AuditProgress::step);
    outcome = workflows_.audit(plan);
    disconnect(step);
  }
  if (outcome.ended) return;
  if (!outcome.summary) {
    showNotices(outcome.notices);
    return;
  }
  results_ = new AuditResults(env_, *outcome.summary, this);
  results_->setAttribute(Qt::WA_DeleteOnClose);
  connect(results_, &AuditResults::journalChosen, this, &TForm1::selectAndVerify);
  results_->show();
  showNotices(outcome.notices, results_);
}

void TForm1::selectAndVerify(const QString& file) {
  if (busy_ > 0) return;
  for (int i = 0; i < ListBoxEJ->count(); ++i) {
    // The first row with this file name is taken. Setting the row that is already current would
    // raise no currentRowChanged, so that case calls the click handler itself; either way the old
    // results are cleared before the verification.
    if (u(itemFileName(ListBoxEJ->item(i)->text().toStdString())) != file) continue;
    // As the operator's click on the row would, then "Overenie pravosti".
    if (ListBoxEJ->currentRow() == i)
      ListBoxEJClick();
    else
      ListBoxEJ->setCurrentRow(i);
    activateWindow();
    btIntegritaEJClick();
    return;
  }
  showMessage(env_, this, QMessageBox::Information,
              u("Súbor KZ %1 nie je v zozname Kontrolných Záznamov.").arg(file));
}
