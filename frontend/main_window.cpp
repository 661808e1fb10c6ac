#include "main_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "artwork.h"
#include "codepage.h"
#include "deploy.h"
#include "document_viewer.h"
#include "qttext.h"
#include "textfuncs.h"
#include "vamor_version.h"

using namespace kestrin;

namespace {

constexpr int kGaugeMax = 2050;

const char* const kResultKeys[11] = {
    "Dátum a čas vytvorenia súboru",
    "Kontrola digitálneho podpisu",
    "Fiskálna pamäť keyID",
    "súbor KZ keyID",
    "Fiskálna pamäť DKP číslo",
    "súbor KZ DKP číslo",
    "Fiskálna pamäť kontrolný kód",
    "súbor KZ kontrolný kód",
    "Fiskálna pamäť č. den. uzávierky",
    "súbor KZ č. den. uzávierky",
    "Krížová kontrola KZ s FP",
};

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}
QString u(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

QFont arial(int pixels, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

template <typename W>
W* place(W* w, int x, int y, int width, int height) {
  w->setGeometry(x, y, width, height);
  return w;
}

// A label that sizes itself to its text.
QLabel* autoLabel(QWidget* parent, int x, int y, const QString& text, const QFont& font) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->move(x, y);
  l->adjustSize();
  return l;
}

void setAutoText(QLabel* l, const QString& text) {
  l->setText(text);
  l->adjustSize();
}

// "file date" as the operator reads it: short date, long time, seconds rounded down to
// even as the file system of the printer's PCs keeps them, no time at midnight.
QString fileDateText(const QString& path) {
  QDateTime t = QFileInfo(path).lastModified();
  QTime time = t.time();
  time = QTime(time.hour(), time.minute(), time.second() & ~1);
  const QLocale loc;
  QString text = loc.toString(t.date(), QLocale::ShortFormat);
  if (time != QTime(0, 0, 0)) {
    QString fmt = loc.timeFormat(QLocale::LongFormat);
    fmt.remove(QLatin1Char('t'));  // no time zone name
    text += QLatin1Char(' ') + loc.toString(time, fmt.trimmed());
  }
  return text;
}

class ListDelegate : public QStyledItemDelegate {
 public:
  explicit ListDelegate(TForm1* form) : QStyledItemDelegate(form), form_(form) {}
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(),
                 form_->ListBoxEJMeasureItem());
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    form_->ListBoxEJDrawItem(painter, option, index.data().toString());
  }

 private:
  TForm1* form_;
};

class ResultDelegate : public QStyledItemDelegate {
 public:
  explicit ResultDelegate(TForm1* form) : QStyledItemDelegate(form), form_(form) {}
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    // Horizontal grid lines only.
    painter->save();
    painter->setPen(option.palette.color(QPalette::Mid));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
    form_->ValueListEditor1DrawCell(painter, index.row() + 1, index.column(), option.rect);
  }

 private:
  TForm1* form_;
};

}  // namespace

// Keeps the operator from starting a second command, or closing the window, while a child
// runs; the nested wait would otherwise run handlers inside handlers.
class TForm1::CommandLock {
 public:
  explicit CommandLock(TForm1* f) : f_(f) {
    ++f_->busy_;
    for (size_t i = 0; i < widgets().size(); ++i) {
      enabled_[i] = widgets()[i]->isEnabled();
      widgets()[i]->setEnabled(false);
    }
  }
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

TForm1::TForm1(Environment env, QWidget* parent)
    : QWidget(parent), env_(std::move(env)), runner_(env_.programDir) {
  buildControls();
  // A key, not a control: the window keeps its layout.
  connect(new QShortcut(QKeySequence(Qt::Key_F1), this), &QShortcut::activated, this,
          &TForm1::ShowAbout);
  // The audit of every journal: in the list's context menu and on a key, no new control.
  actAuditAll = new QAction(u("Overiť všetky kontrolné záznamy"), this);
  actAuditAll->setObjectName("actAuditAll");
  actAuditAll->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O));
  actAuditAll->setShortcutContext(Qt::WindowShortcut);
  addAction(actAuditAll);
  connect(actAuditAll, &QAction::triggered, this, &TForm1::AuditAllClick);
  ListBoxEJ->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(ListBoxEJ, &QWidget::customContextMenuRequested, this, &TForm1::showListMenu);
  FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::buildControls() {
  setObjectName("Form1");
  setWindowTitle(u("Overenie pravosti kontrolných záznamov fiskálnej tlačiarne Tarvex 2009"));
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
  setFixedSize(628, 641);
  QFont formFont(QStringLiteral("MS Sans Serif"));
  formFont.setPixelSize(11);
  setFont(formFont);
  const QFont plain = arial(11);
  const QFont bold = arial(11, true);

  ImageList1 = {renderArtwork(Artwork::ListMark, QSize(16, 16)),
                renderArtwork(Artwork::Passed, QSize(16, 16)),
                renderArtwork(Artwork::Failed, QSize(16, 16))};

  auto groupBox = [&](const char* name, const QString& title, int x, int y, int w, int h) {
    auto* g = place(new QGroupBox(title, this), x, y, w, h);
    g->setObjectName(name);
    g->setFont(bold);
    return g;
  };
  auto button = [&](QWidget* parent, const char* name, const QString& text, const QFont& font) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setFont(font);
    return b;
  };
  auto fixedLabel = [&](QWidget* parent, const char* name, const QFont& font) {
    auto* l = new QLabel(parent);
    l->setObjectName(name);
    l->setFont(font);
    return l;
  };

  GroupBox1 = groupBox("GroupBox1", u("Stiahnutie obsahu fiskálnej pamäte do súboru (eprom.bin)"),
                       4, 2, 621, 77);
  Button1 = place(button(GroupBox1, "Button1", u("Stiahnuť FP"), bold), 11, 26, 90, 27);
  pbeprom = place(new QProgressBar(GroupBox1), 108, 27, 501, 25);
  pbeprom->setObjectName("pbeprom");
  pbeprom->setRange(0, kGaugeMax);
  pbeprom->setValue(0);
  pbeprom->setFormat(QStringLiteral("%p%"));
  pbeprom->setAlignment(Qt::AlignCenter);
  pbeprom->setFont(arial(13));
  pbeprom->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #808080; background: #ffffff; color: #000000; }"
      "QProgressBar::chunk { background: #00a000; }"));
  lbeprom = place(fixedLabel(GroupBox1, "lbeprom", plain), 108, 57, 500, 17);

  gbVlastnik = groupBox("gbVlastnik", u("Vlastník"), 4, 81, 622, 88);
  lbFirma = place(fixedLabel(gbVlastnik, "lbFirma", plain), 8, 16, 601, 14);
  lbAdresa = place(fixedLabel(gbVlastnik, "lbAdresa", plain), 8, 28, 601, 14);
  lbICO = place(fixedLabel(gbVlastnik, "lbICO", plain), 8, 41, 601, 14);
  lbDKP = place(fixedLabel(gbVlastnik, "lbDKP", arial(16, true)), 8, 58, 601, 18);
  for (QLabel* l : {lbFirma, lbAdresa, lbICO, lbDKP}) l->setAlignment(Qt::AlignCenter);

  GroupBox2 = groupBox("GroupBox2",
                       u("Zoznam súborov Kontrolných Záznamov pokladničných dokladov a Denných "
                         "uzávierok (elektronický žurnál EJ)"),
                       4, 170, 621, 435);
  Button2 = place(button(GroupBox2, "Button2", u("Načítaj zoznam Kontrolných Záznamov"), plain), 18,
                  24, 246, 25);
  lbEJpopis = autoLabel(GroupBox2, 276, 30, QString(), bold);
  lbEJpopis->setObjectName("lbEJpopis");
  btIntegritaEJ =
      place(button(GroupBox2, "btIntegritaEJ", u("Overenie pravosti"), plain), 512, 24, 99, 25);
  btIntegritaEJ->setEnabled(false);
  ListBoxEJ = place(new QListWidget(GroupBox2), 16, 56, 249, 351);
  ListBoxEJ->setObjectName("ListBoxEJ");
  ListBoxEJ->setFont(plain);
  ListBoxEJ->setItemDelegate(new ListDelegate(this));
  ListBoxEJ->setUniformItemSizes(false);
  ListBoxEJ->installEventFilter(this);

  Panel1 = place(new QFrame(GroupBox2), 275, 57, 334, 350);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Label1 = place(fixedLabel(Panel1, "Label1", arial(16, true)), 56, 24, 228, 19);
  Label1->setText(u("Kontrola digitálneho podpisu:"));
  Label2 = place(fixedLabel(Panel1, "Label2", arial(16, true)), 8, 184, 308, 19);
  Label2->setText(u("Overenie pravosti Kontrolného záznamu"));
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  auto picture = [&](const char* name, Artwork art, QSize size, int x, int y) {
    auto* l = place(fixedLabel(Panel1, name, plain), x, y, size.width(), size.height());
    l->setPixmap(renderArtwork(art, size));
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->hide();
    return l;
  };
  idigi_ok = picture("idigi_ok", Artwork::Passed, QSize(110, 107), 56, 60);
  idigi_nok = picture("idigi_nok", Artwork::Failed, QSize(111, 110), 184, 60);
  ieprom_ok = picture("ieprom_ok", Artwork::Passed, QSize(110, 107), 56, 217);
  ieprom_nok = picture("ieprom_nok", Artwork::Failed, QSize(111, 110), 184, 217);

  ValueListEditor1 = place(new QTableWidget(11, 2, Panel1), 8, 2, 320, 335);
  ValueListEditor1->setObjectName("ValueListEditor1");
  ValueListEditor1->setFont(plain);
  ValueListEditor1->setFrameShape(QFrame::NoFrame);
  ValueListEditor1->setHorizontalHeaderLabels({QString(), QString()});
  ValueListEditor1->verticalHeader()->hide();
  ValueListEditor1->verticalHeader()->setDefaultSectionSize(20);
  ValueListEditor1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ValueListEditor1->horizontalHeader()->setFixedHeight(20);
  ValueListEditor1->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  ValueListEditor1->setColumnWidth(0, 210);
  ValueListEditor1->setColumnWidth(1, 108);
  ValueListEditor1->setShowGrid(false);
  ValueListEditor1->setTextElideMode(Qt::ElideNone);  // long values are cut, not elided
  ValueListEditor1->setWordWrap(false);
  ValueListEditor1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ValueListEditor1->setSelectionMode(QAbstractItemView::NoSelection);
  ValueListEditor1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ValueListEditor1->setFocusPolicy(Qt::NoFocus);
  ValueListEditor1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ValueListEditor1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Shown for reading only: no editing, no focus, and no greyed-out text.
  ValueListEditor1->setAttribute(Qt::WA_TransparentForMouseEvents);
  QPalette gridPalette = ValueListEditor1->palette();
  gridPalette.setColor(QPalette::Base, gridPalette.color(QPalette::Button));
  ValueListEditor1->setPalette(gridPalette);
  ValueListEditor1->setItemDelegate(new ResultDelegate(this));
  for (int r = 0; r < 11; ++r) {
    auto* key = new QTableWidgetItem(u(kResultKeys[r]));
    auto* value = new QTableWidgetItem();
    key->setFlags(Qt::ItemIsEnabled);
    value->setFlags(Qt::ItemIsEnabled);
    ValueListEditor1->setItem(r, 0, key);
    ValueListEditor1->setItem(r, 1, value);
  }

  lbEJpocet = autoLabel(GroupBox2, 16, 412, u("Počet fiskálnych súborov: 0"), plain);
  lbEJpocet->setObjectName("lbEJpocet");
  cbLog = place(new QCheckBox(u("Rozšírený log"), GroupBox2), 275, 412, 97, 17);
  cbLog->setObjectName("cbLog");
  cbLog->setFont(plain);
  btOpisblokov =
      place(button(this, "btOpisblokov", u("Fiskálne doklady"), bold), 272, 612, 105, 25);
  btOpisblokov->setEnabled(false);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(btIntegritaEJ, &QPushButton::clicked, this, &TForm1::btIntegritaEJClick);
  connect(btOpisblokov, &QPushButton::clicked, this, &TForm1::btOpisblokovClick);
  connect(cbLog, &QCheckBox::clicked, this, &TForm1::cbLogClick);
  connect(ListBoxEJ, &QListWidget::itemClicked, this, [this] { ListBoxEJClick(); });
  // The list raises the click also when the keyboard moves the selection; selections
  // made by the program itself come with the list's signals blocked.
  connect(ListBoxEJ, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row >= 0 && !ListBoxEJ->signalsBlocked()) ListBoxEJClick();
  });

  if (QScreen* screen = this->screen()) {
    const QRect s = screen->geometry();
    move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
  }
}

QString TForm1::path(const QString& fileName) const {
  return env_.programDir + QLatin1Char('/') + fileName;
}

QString TForm1::toolPath(const char* tool) const {
  return path(QString::fromLatin1(tool));
}

QString TForm1::selectedItem() const {
  QListWidgetItem* item = ListBoxEJ->currentItem();
  return item ? item->text() : QString();
}

QString TForm1::resultValue(int row) const {
  return ValueListEditor1->item(row - 1, 1)->text();
}

void TForm1::setResultValue(int row, const QString& value) {
  ValueListEditor1->item(row - 1, 1)->setText(value);
}

void TForm1::clearResultRows() {
  for (int row = 1; row <= 10; ++row) setResultValue(row, QString());
}

void TForm1::hideVerdictPictures() {
  for (QLabel* l : {idigi_ok, idigi_nok, ieprom_ok, ieprom_nok}) l->hide();
}

void TForm1::showVerdict(QLabel* ok, QLabel* nok, int state) {
  ValueListEditor1->viewport()->update();
  ok->setVisible(state == 1);
  nok->setVisible(state == 0);
}

void TForm1::setGauge(int value) {
  // The gauge clips, where QProgressBar would ignore a value outside its range.
  pbeprom->setValue(std::clamp(value, pbeprom->minimum(), pbeprom->maximum()));
}

// ToolChanged ends the workflow: its later runs would be refused as well.
RunResult TForm1::runHidden(const QString& program, const QStringList& args,
                            const QString& outputFile) {
  CommandLock lock(this);
  const RunResult r = runner_.runToFile(program, args, outputFile);
  if (r == RunResult::FailedToStart) {
    showMessage(env_, this, QMessageBox::Critical,
                u("Program %1 sa nepodarilo spustiť: %2")
                    .arg(QFileInfo(program).fileName(), runner_.lastError()));
  } else if (r == RunResult::ToolChanged) {
    reportChangedTool();
  }
  return r;
}

void TForm1::reportChangedTool() {
  showMessage(env_, this, QMessageBox::Critical,
              u("Nástroj %1 bol zmenený; overenie nie je možné.").arg(runner_.lastError()));
}

void TForm1::ShowAbout() {
  showMessage(env_, this, QMessageBox::Information,
              u("kestrin %1\n%2\n\nPracovný adresár: %3")
                  .arg(QStringLiteral(VAMOR_VERSION), u(kAppTitle), env_.programDir));
}

// --- Creation and close ------------------------------------------------------------------

void TForm1::FormCreate() {
  // Qt widgets paint double-buffered already.
  Deployment deployed = deployTools(env_.programDir, env_.toolStandIns);
  deployFailures_ = deployed.failed;
  runner_.setDeployedTools(std::move(deployed.written));
  if (!deployFailures_.isEmpty()) {
    showMessage(env_, this, QMessageBox::Warning,
                u("Tieto súbory sa nepodarilo zapísať do adresára programu %1:\n%2\n"
                  "Funkcie, ktoré ich potrebujú, nebudú pracovať.")
                    .arg(env_.programDir, deployFailures_.join(QLatin1Char('\n'))));
  }
  ValueListEditor1->move(8, 2);
  ValueListEditor1->hide();
  idigi_ok->move(Panel1->width() / 2 - idigi_ok->width() / 2, idigi_ok->y());
  idigi_nok->move(idigi_ok->x(), idigi_nok->y());
  ieprom_ok->move(Panel1->width() / 2 - ieprom_ok->width() / 2, ieprom_ok->y());
  ieprom_nok->move(ieprom_ok->x(), ieprom_nok->y());
}

void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  removeToolsAndTemporaries(env_.programDir);
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  // After the window has painted: FormShow waits for a download.
  QTimer::singleShot(0, this, &TForm1::FormShow);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (busy_ > 0) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

// --- Main window handlers ----------------------------------------------------------------

void TForm1::FormShow() {
  const QString eprom = path(QStringLiteral("eprom.bin"));
  if (QFileInfo::exists(eprom)) {
    const QString date = fileDateText(eprom);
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
  fillOwnerPanel();
  gbVlastnik->setTitle(u("Vlastník"));
  emit formShown();
}

void TForm1::fillOwnerPanel() {
  runHidden(toolPath("download"), {"-pkuv:", "-j", "0001"}, QStringLiteral("firma"));
  const auto firma = readLines(path(QStringLiteral("firma")).toStdString());
  const std::string firstLine = firma && !firma->empty() ? firma->front() : std::string();
  const std::string dkp = dkpFromFirstLine(firstLine);
  const std::string journal = dkp + "-0001.ej";

  OwnerLines owner;
  bool ok = !dkp.empty() && isPlainFileName(journal) &&
            ConvertCodePage(env_.programDir.toStdString(), journal) == CONVERT_OK;
  // Owner lines are taken from the signed text of a file that is one journal: text the
  // printer appended outside its signature must not name the owner.
  const bool layout = ok && journalLayout(path(u(journal)).toStdString()) == 1;
  ok = ok && layout;
  if (ok) {
    const auto lines = readLines(path(u(journal) + QStringLiteral(".x")).toStdString());
    ok = lines.has_value();
    if (ok)
      for (const std::string& line : *lines) applyOwnerLine(line, &owner);
  }
  lbDKP->setText(u("DKP: ") + u(dkp));
  if (ok) {
    lbFirma->setText(fromCp1250(owner[0]));
    lbAdresa->setText(fromCp1250(owner[1]));
    lbICO->setText(fromCp1250(owner[2]));
  } else {
    // Say why the panel is empty; the downloader's own first line names the cause.
    lbFirma->setText(u("Údaje o vlastníkovi sa nepodarilo načítať."));
    if (layout || dkp.empty() || !QFileInfo::exists(path(u(journal)))) {
      lbAdresa->setText(u("Súbor KZ č. 0001 sa nepodarilo stiahnuť z tlačiarne."));
      lbICO->setText(u(std::string(trimBlanks(firstLine))));
    } else {
      lbAdresa->setText(u("Súbor KZ č. 0001 nemá tvar kontrolného záznamu."));
      lbICO->setText(QString());
    }
  }
}

void TForm1::Button1Click() {
  setGauge(0);
  Button1->setEnabled(false);
  RunCaptured(toolPath("download"), {"-pkuv:", "-t", "2", "-o", "eprom.bin"});
}

void TForm1::RunCaptured(const QString& program, const QStringList& args) {
  QString lastPiece;
  RunResult r;
  int exitCode = 0;
  {
    CommandLock lock(this);
    r = runner_.runCaptured(program, args, [this, &lastPiece](const QByteArray& piece) {
      // Progress lines end in a carriage return: show the latest one.
      QByteArray text = piece;
      text.replace('\n', '\r');
      const QList<QByteArray> parts = text.split('\r');
      QString shown;
      for (const QByteArray& p : parts)
        if (!p.trimmed().isEmpty()) shown = QString::fromUtf8(p.trimmed());
      if (!shown.isEmpty()) lastPiece = shown;
      lbeprom->setText(shown.isEmpty() ? lbeprom->text() : shown);
      setGauge(pbeprom->value() + 1);
    });
    exitCode = runner_.lastExitCode();
  }
  if (r == RunResult::ToolChanged) {
    reportChangedTool();
  } else if (r == RunResult::FailedToStart) {
    lbeprom->setText(u("Error: Cannot start selected DOS application!"));
    setGauge(3000);
  } else if (r == RunResult::Crashed || exitCode != 0) {
    // The downloader said why it stopped; a partial image must not read as a success.
    lbeprom->setText(u("Chyba: fiskálnu pamäť sa nepodarilo stiahnuť. ") + lastPiece);
  } else {
    setGauge(3000);
    lbeprom->setText(u("EPROM úspešne stiahuntá."));
  }
  Button1->setEnabled(true);
}

void TForm1::Button2Click() {
  btIntegritaEJ->setEnabled(true);
  // Filling and selecting by the program is no operator's click.
  ListBoxEJ->blockSignals(true);
  ListBoxEJ->clear();
  ListBoxEJ->blockSignals(false);
  const RunResult listed =
      runHidden(toolPath("download"), {"-pkuv:", "-l"}, QStringLiteral("ejlist"));
  const auto lines = readLines(path(QStringLiteral("ejlist")).toStdString());
  ListBoxEJ->blockSignals(true);
  if (lines) {
    for (const std::string& line : *lines) {
      // A listing line starts with its date; the downloader's error lines ("Dirlist
      // error: ...", also for an entry it refused) name no journal.
      if (line.empty() || line[0] < '0' || line[0] > '9') continue;
      ListBoxEJ->addItem(u(listItemFromLine(line)));
    }
  }
  if (ListBoxEJ->count() > 0) ListBoxEJ->setCurrentRow(0);
  ListBoxEJ->blockSignals(false);
  if (ListBoxEJ->count() > 0) {
    setAutoText(lbEJpopis, u("Súbor KZ: ") + u(itemDescription(selectedItem().toStdString())));
  } else {
    setAutoText(lbEJpopis, QString());
  }
  setAutoText(lbEJpocet, u("Počet fiskálnych súborov: ") + QString::number(ListBoxEJ->count()));
  if (!lines) {
    if (listed != RunResult::ToolChanged)  // a refused run has been reported already
      showMessage(env_, this, QMessageBox::Warning,
                  u("Zoznam súborov KZ sa nepodarilo načítať: program download nevytvoril "
                    "výstup."));
  } else if (ListBoxEJ->count() == 0) {
    showMessage(env_, this, QMessageBox::Information,
                u("Tlačiareň neposkytla žiadny súbor Kontrolného Záznamu; zoznam je prázdny."));
  }
}

void TForm1::ListBoxEJClick() {
  btOpisblokov->setEnabled(false);
  setAutoText(lbEJpopis, u("Súbor KZ: ") + u(itemDescription(selectedItem().toStdString())));
  clearResultRows();
  ResultsCleared = true;
  hideVerdictPictures();
  ValueListEditor1->viewport()->update();
}

void TForm1::ListBoxEJKeyPress(QChar) {
  btOpisblokov->setEnabled(false);
  setAutoText(lbEJpopis, u("Fiskálny súbor: ") + u(itemDescription(selectedItem().toStdString())));
  clearResultRows();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == ListBoxEJ && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!key->text().isEmpty() && key->text().front().isPrint())
      ListBoxEJKeyPress(key->text().front());
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::cbLogClick() {
  ValueListEditor1->setVisible(ValueListEditor1->isHidden());
}

int TForm1::ListBoxEJMeasureItem() const {
  return ImageList1[0].height() + 4;
}

void TForm1::ListBoxEJDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                               const QString& text) const {
  const bool selected = option.state & QStyle::State_Selected;
  const QRect r = option.rect;
  painter->save();
  painter->fillRect(r, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
  painter->drawPixmap(r.left() + 4, r.top() + 4, ImageList1[0]);
  painter->setFont(ListBoxEJ->font());
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const int textHeight = painter->fontMetrics().height();
  const int top = r.top() + (r.height() - textHeight) / 2;
  painter->drawText(QRect(r.left() + ImageList1[0].width() + 8, top, r.width(), textHeight),
                    Qt::AlignLeft | Qt::AlignTop, text);
  painter->restore();
}

// --- Verification ------------------------------------------------------------------------

void TForm1::btIntegritaEJClick() {
  if (!QFileInfo::exists(path(QStringLiteral("eprom.bin")))) {
    showMessage(env_, this, QMessageBox::Information,
                u("Fiskálna pamäť nebola stiahnutá. Pred testom overenia pravosti je potrebné "
                  "ju stiahnúť."));
    return;
  }
  const std::string item = selectedItem().toStdString();
  if (item.empty()) {
    showMessage(env_, this, QMessageBox::Information,
                u("Nie je vybraný žiadny súbor KZ. Načítajte zoznam Kontrolných Záznamov a "
                  "vyberte súbor."));
    return;
  }
  const std::string number = itemJournalNumber(item);
  const std::string fileName = itemFileName(item);
  if (!isPlainFileName(fileName)) {
    showMessage(env_, this, QMessageBox::Warning,
                u("Názov súboru KZ \"%1\" nie je platný; súbor nemožno overiť.").arg(u(fileName)));
    return;
  }

  hideVerdictPictures();
  ResultsCleared = false;
  // A tool that prints no verdict must not leave the previous journal's verdict drawn.
  SignatureState = -1;
  CrossCheckState = -1;
  ValueListEditor1->viewport()->update();

  setAutoText(lbEJpopis, u("Sťahujem..."));
  const QString journal = path(u(fileName));
  QFile::remove(journal);  // so that a failed download cannot pass for this one
  const RunResult downloaded =
      runHidden(toolPath("download"), {"-pkuv:", "-j", u(number)}, QString());
  setAutoText(lbEJpopis, u("Súbor KZ: ") + u(itemDescription(item)));
  if (downloaded == RunResult::ToolChanged) return;
  if (!QFileInfo::exists(journal)) {
    showMessage(
        env_, this, QMessageBox::Warning,
        u("Súbor KZ %1 sa nepodarilo stiahnuť z tlačiarne; overenie neprebehlo.").arg(u(fileName)));
    return;
  }

  QStringList missing;
  if (runHidden(env_.luaProgram, {"brenna.lua", u(fileName)}, QStringLiteral("varnel1")) ==
      RunResult::ToolChanged)
    return;
  if (const auto lines = readLines(path(QStringLiteral("varnel1")).toStdString())) {
    const ChainCheckResult chain = parseChainCheck(*lines);
    if (chain.created) setResultValue(1, u(*chain.created));
    if (chain.signatureState) {
      SignatureState = *chain.signatureState;
      showVerdict(idigi_ok, idigi_nok, SignatureState);
    }
  }
  if (SignatureState < 0) missing << u("kontrola digitálneho podpisu (brenna.lua)");

  if (runHidden(toolPath("varnel-sk"), {"eprom.bin", u(fileName)},
                QStringLiteral("varnelvseprom")) == RunResult::ToolChanged)
    return;
  if (const auto lines = readLines(path(QStringLiteral("varnelvseprom")).toStdString())) {
    const ReportResult report = parseReport(*lines);
    for (size_t i = 0; i < report.rows.size(); ++i)
      if (report.rows[i]) setResultValue(static_cast<int>(i) + 3, u(*report.rows[i]));
    if (report.untrustworthy) ValueListEditor1->viewport()->update();
    if (report.crossCheckState) {
      CrossCheckState = *report.crossCheckState;
      showVerdict(ieprom_ok, ieprom_nok, CrossCheckState);
    }
  }
  if (CrossCheckState < 0) missing << u("krížová kontrola KZ s FP (varnel-sk)");

  btOpisblokov->setEnabled(true);
  if (!missing.isEmpty()) {
    showMessage(env_, this, QMessageBox::Warning,
                u("Tieto kontroly nedali výsledok, súbor KZ %1 preto nie je overený:\n%2")
                    .arg(u(fileName), missing.join(QLatin1Char('\n'))));
  }
}

void TForm1::ValueListEditor1DrawCell(QPainter* painter, int row, int column,
                                      const QRect& rect) const {
  if (column != 1 || ResultsCleared) return;
  auto mark = [&](int state) {
    if (state == 1) painter->drawPixmap(rect.left() + 90, rect.top() + 2, ImageList1[1]);
    if (state == 0) painter->drawPixmap(rect.left() + 90, rect.top() + 2, ImageList1[2]);
  };
  if (row == 2) mark(SignatureState);
  if (row == 11) mark(CrossCheckState);
  if (row == 8 && CrossCheckState == 0) {
    painter->save();
    painter->setPen(Qt::red);
    painter->setFont(ValueListEditor1->font());
    painter->drawText(QRect(rect.left() + 4, rect.top() + 2, rect.width() - 4, rect.height() - 2),
                      Qt::AlignLeft | Qt::AlignTop, u("nedôveryhodný"));
    painter->restore();
  }
}

// --- Document viewer ---------------------------------------------------------------------

void TForm1::btOpisblokovClick() {
  const std::string fileName = itemFileName(selectedItem().toStdString());
  if (!isPlainFileName(fileName) || !QFileInfo::exists(path(u(fileName)))) {
    showMessage(env_, this, QMessageBox::Information,
                u("Súbor KZ %1 sa v adresári programu nenachádza. Overte ho znova tlačidlom "
                  "\"Overenie pravosti\".")
                    .arg(u(fileName)));
    return;
  }
  TForm2 viewer(env_.programDir, u(fileName), this);
  if (!viewer.loaded()) {
    showMessage(env_, this, QMessageBox::Warning,
                u("Doklady súboru KZ %1 sa nepodarilo pripraviť na zobrazenie.").arg(u(fileName)));
    return;
  }
  const QRect screen = this->screen() ? this->screen()->geometry() : QRect(0, 0, 1024, 768);
  const int mainWidth = frameGeometry().width();
  const int viewerWidth = viewer.frameGeometry().width();
  move(screen.x() + screen.width() / 2 - (mainWidth + viewerWidth) / 2, y());
  viewer.setFixedHeight(height());
  viewer.move(x() + mainWidth, y());
  viewer.exec();
}

// --- Audit of every journal -----------------------------------------------------------------

void TForm1::showListMenu(const QPoint& pos) {
  QMenu menu(this);
  menu.addAction(actAuditAll);
  menu.exec(ListBoxEJ->viewport()->mapToGlobal(pos));
}

void TForm1::AuditAllClick() {
  if (busy_ > 0) return;  // the key works while a child runs; the command does not
  if (!QFileInfo::exists(path(QStringLiteral("eprom.bin")))) {
    showMessage(env_, this, QMessageBox::Information,
                u("Fiskálna pamäť nebola stiahnutá. Pred overením kontrolných záznamov je "
                  "potrebné ju stiahnúť."));
    return;
  }
  // The listed journals; those not in the directory yet are fetched as the verification
  // of one journal fetches it.
  QList<std::pair<QString, QString>> fetch;  // number, file name
  for (int i = 0; i < ListBoxEJ->count(); ++i) {
    const std::string item = ListBoxEJ->item(i)->text().toStdString();
    const std::string fileName = itemFileName(item);
    if (!isPlainFileName(fileName)) continue;
    if (!QFileInfo::exists(path(u(fileName))))
      fetch.append({u(itemJournalNumber(item)), u(fileName)});
  }
  if (ListBoxEJ->count() == 0) {
    showMessage(env_, this, QMessageBox::Information,
                u("Zoznam Kontrolných Záznamov je prázdny. Načítajte ho a overenie spustite "
                  "znova."));
    return;
  }
  if (results_) results_->close();

  QStringList notFetched;
  QString failure;
  {
    CommandLock lock(this);
    AuditProgress progress(this);
    progress.show();
    const int steps = static_cast<int>(fetch.size()) + 1;
    for (int i = 0; i < fetch.size(); ++i) {
      progress.step(
          u("Sťahujem súbor KZ %1 (%2 z %3)…").arg(fetch[i].second).arg(i + 1).arg(fetch.size()), i,
          steps);
      const RunResult r =
          runHidden(toolPath("download"), {"-pkuv:", "-j", fetch[i].first}, QString());
      if (r == RunResult::ToolChanged) return;
      if (!QFileInfo::exists(path(fetch[i].second))) notFetched << fetch[i].second;
    }
    progress.step(u("Overujem všetky kontrolné záznamy…"), steps - 1, steps);
    for (const char* name : {"audit.json", "audit.html", "audit.pdf"}) QFile::remove(path(u(name)));
    const RunResult r =
        runner_.runToFile(toolPath("vamor-audit"),
                          {"-q", "--lang", "sk", "--json", "audit.json", "--html", "audit.html",
                           "--pdf", "audit.pdf", "."},
                          QStringLiteral("auditstatement"), QStringLiteral("auditerror"));
    progress.step(QString(), steps, steps);
    if (r == RunResult::ToolChanged) {
      reportChangedTool();
      return;
    }
    // Exit status 0 and 2 are verdicts; 1 is an audit that could not be made.
    if (r != RunResult::Finished || runner_.lastExitCode() == 1) {
      const auto said = readLines(path(QStringLiteral("auditerror")).toStdString());
      failure = said && !said->empty() ? u(said->front()) : runner_.lastError();
    }
  }
  std::optional<AuditSummary> summary = readAuditReport(path(QStringLiteral("audit.json")));
  if (!failure.isEmpty() || !summary) {
    showMessage(env_, this, QMessageBox::Warning,
                u("Overenie všetkých kontrolných záznamov sa nepodarilo.\n%1").arg(failure));
    return;
  }
  // The statement in the operator's language, as vamor-audit printed it for this report.
  if (const auto said = readLines(path(QStringLiteral("auditstatement")).toStdString());
      said && !said->empty() && !said->front().empty())
    summary->statement = u(said->front());
  results_ = new AuditResults(env_, *summary, this);
  results_->setAttribute(Qt::WA_DeleteOnClose);
  connect(results_, &AuditResults::journalChosen, this, &TForm1::selectAndVerify);
  results_->show();
  if (!notFetched.isEmpty())
    showMessage(env_, results_, QMessageBox::Warning,
                u("Tieto súbory KZ sa nepodarilo stiahnuť z tlačiarne; v správe chýbajú:\n%1")
                    .arg(notFetched.join(QLatin1Char('\n'))));
}

void TForm1::selectAndVerify(const QString& file) {
  if (busy_ > 0) return;
  for (int i = 0; i < ListBoxEJ->count(); ++i) {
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
