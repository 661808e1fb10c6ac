/*
 * Shows an audit while it runs and after it has finished. The progress dialog is driven from
 * outside through step(). The results dialog takes over a finished AuditSummary, paints its
 * statement and one table row per entry, and then serves two actions: a double-click passes a
 * journal's file name on by signal, and the save buttons copy a report file that already exists in
 * the program directory. The table is filled once and its row numbers stay equal to the indexes in
 * the summary.
 */
#include "frontend/auditwindow.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QVBoxLayout>

namespace kestrin {

namespace {

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}

// The verdict colours, strong enough to tell apart on any screen, the words beside them
// for whoever cannot.
const QColor kGenuine(0xA8, 0xE6, 0xA8);
// Missing journals get this colour as well, since their genuine flag is false.
const QColor kUntrustworthy(0xF4, 0xA0, 0xA0);

}  // namespace

AuditProgress::AuditProgress(QWidget* parent) : QDialog(parent) {
  setObjectName("AuditProgress");
  setWindowTitle(u("Overenie všetkých kontrolných záznamov"));
  // CustomizeWindowHint with only a title leaves out the close button. Together with the empty
  // reject(), which Escape and close() both go through, this keeps the operator from dismissing
  // the dialog; its owner has to hide or destroy it.
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  auto* layout = new QVBoxLayout(this);
  lbText = new QLabel(this);
  lbText->setObjectName("lbText");
  pbAudit = new QProgressBar(this);
  pbAudit->setObjectName("pbAudit");
  pbAudit->setMinimumWidth(360);
  layout->addWidget(lbText);
  layout->addWidget(pbAudit);
}

void AuditProgress::step(const QString& text, int value, int maximum) {
  lbText->setText(text);
  // The range goes first because QProgressBar ignores a value outside it: moving from maximum 3 to
  // 10, a value of 7 would be lost if it were set before. A maximum of 0 shows a busy bar without
  // a percentage.
  pbAudit->setRange(0, maximum);
  pbAudit->setValue(value);
}

AuditResults::AuditResults(const Environment& env, AuditSummary summary, QWidget* parent)
    : QDialog(parent), env_(env), summary_(std::move(summary)) {
  setObjectName("AuditResults");
  // The parameter has been moved from, so everything below reads the member summary_.
  setWindowTitle(u("Výsledok overenia všetkých kontrolných záznamov – DKP ") + summary_.dkp);
  resize(640, 480);
  auto* layout = new QVBoxLayout(this);

  lbStatement = new QLabel(summary_.statement, this);
  lbStatement->setObjectName("lbStatement");
  lbStatement->setWordWrap(true);
  lbStatement->setTextInteractionFlags(Qt::TextSelectableByMouse);
  QFont big = lbStatement->font();
  big.setPixelSize(16);
  big.setBold(true);
  lbStatement->setFont(big);
  lbStatement->setMargin(8);
  // A label does not paint its own background by default; without this the verdict colour set
  // below would not show.
  lbStatement->setAutoFillBackground(true);
  QPalette pal = lbStatement->palette();
  pal.setColor(QPalette::Window, summary_.clean ? kGenuine : kUntrustworthy);
  // Black is fixed here and in the cells so that a dark desktop theme cannot put light text on
  // these light colours.
  pal.setColor(QPalette::WindowText, Qt::black);
  lbStatement->setPalette(pal);
  layout->addWidget(lbStatement);

  tbRows = new QTableWidget(static_cast<int>(summary_.rows.size()), 4, this);
  tbRows->setObjectName("tbRows");
  tbRows->setHorizontalHeaderLabels({u("Z"), u("Súbor KZ"), u("Výsledok"), u("Problémy")});
  tbRows->verticalHeader()->hide();
  tbRows->setEditTriggers(QAbstractItemView::NoEditTriggers);
  tbRows->setSelectionBehavior(QAbstractItemView::SelectRows);
  tbRows->setSelectionMode(QAbstractItemView::SingleSelection);
  tbRows->horizontalHeader()->setStretchLastSection(true);
  for (int r = 0; r < summary_.rows.size(); ++r) {
    const AuditRow& row = summary_.rows[r];
    // The empty file name is tested first: a missing journal also has genuine false and would
    // otherwise be called untrustworthy instead of missing.
    const QString verdict = row.file.isEmpty() ? u("CHÝBA")
                            : row.genuine      ? u("pravý")
                                               : u("NEDÔVERYHODNÝ");
    // A Z number of 0 means unknown and is shown as a question mark.
    const QStringList cells = {row.z > 0 ? QString::number(row.z) : u("?"),
                               row.file.isEmpty() ? u("(kontrolný záznam chýba)") : row.file,
                               verdict, row.problems.join(QLatin1Char(' '))};
    for (int c = 0; c < cells.size(); ++c) {
      auto* item = new QTableWidgetItem(cells[c]);
      item->setBackground(row.genuine ? kGenuine : kUntrustworthy);
      item->setForeground(Qt::black);
      if (c == 2) {
        QFont f = item->font();
        f.setBold(true);
        item->setFont(f);
      }
      item->setData(Qt::UserRole, row.file);
      // The table takes ownership of the item.
      tbRows->setItem(r, c, item);
    }
  }
  tbRows->resizeColumnsToContents();
  layout->addWidget(tbRows);
  connect(tbRows, &QTableWidget::cellDoubleClicked, this, [this](int r, int) {
    // The table row is used directly as an index into summary_.rows, so sorting the table by
    // itself would open the wrong journal. value() gives an empty row for an index out of range,
    // and a row without a file emits nothing.
    const QString file = summary_.rows.value(r).file;
    if (!file.isEmpty()) emit journalChosen(file);
  });

  auto* buttons = new QHBoxLayout();
  btSavePdf = new QPushButton(u("Uložiť správu (PDF)…"), this);
  btSavePdf->setObjectName("btSavePdf");
  btSaveHtml = new QPushButton(u("Uložiť správu (HTML)…"), this);
  btSaveHtml->setObjectName("btSaveHtml");
  btClose = new QPushButton(u("Zavrieť"), this);
  btClose->setObjectName("btClose");
  buttons->addWidget(btSavePdf);
  buttons->addWidget(btSaveHtml);
  buttons->addStretch();
  buttons->addWidget(btClose);
  layout->addLayout(buttons);
  connect(btSavePdf, &QPushButton::clicked, this, [this] { saveReport(QStringLiteral("pdf")); });
  connect(btSaveHtml, &QPushButton::clicked, this, [this] { saveReport(QStringLiteral("html")); });
  connect(btClose, &QPushButton::clicked, this, &QDialog::close);
}

void AuditResults::saveReport(const QString& suffix) {
  // The suffix is both the extension of the source file and the choice of filter and caption
  // below; anything but "pdf" gets the HTML texts.
  const QString source = env_.programDir + QStringLiteral("/audit.") + suffix;
  if (!QFileInfo::exists(source)) {
    showMessage(env_, this, QMessageBox::Warning,
                u("Správa %1 nebola vytvorená; uložiť ju nemožno.").arg(suffix.toUpper()));
    return;
  }
  QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // The home directory stands in when the system names no documents folder or the named one does
  // not exist.
  if (folder.isEmpty() || !QFileInfo(folder).isDir()) folder = QDir::homePath();
  const QString filter =
      suffix == QLatin1String("pdf") ? u("Dokument PDF (*.pdf)") : u("Stránka HTML (*.html *.htm)");
  const QString target = askSaveFileName(
      env_, this,
      suffix == QLatin1String("pdf") ? u("Uložiť správu (PDF)") : u("Uložiť správu (HTML)"),
      folder + QLatin1Char('/') + suggestedReportName(summary_, suffix), filter);
  // An empty name means the operator cancelled; nothing has been touched yet.
  if (target.isEmpty()) return;
  // The dialog has asked about replacing an existing file already.
  if (QFileInfo::exists(target)) QFile::remove(target);
  // QFile::copy never overwrites, which is why an existing target is removed first. If that
  // removal fails, the copy fails too and the operator gets the message.
  if (!QFile::copy(source, target)) {
    showMessage(env_, this, QMessageBox::Warning,
                u("Správu sa nepodarilo uložiť do %1.").arg(target));
  }
}

}  // namespace kestrin
