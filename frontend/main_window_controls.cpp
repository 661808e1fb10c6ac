/*
 * Creates the window's controls at fixed pixel positions and paints what the standard widgets do
 * not: the journal rows and the marks in the result grid. The form's constructor calls
 * buildControls, which lays out the boxes in turn, connects their signals to the handlers and
 * centres the window. Two delegates pass the painting back to the form, which reads ImageList1,
 * SignatureState, CrossCheckState and ResultsCleared at each repaint. A change to one of those
 * fields alone shows nothing until the viewport is updated.
 */
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include "frontend/artwork.h"
#include "frontend/main_window.h"

using namespace kestrin;

namespace {

constexpr int kGaugeMax = 2050;

// Index r is result row r + 1. showVerification and ValueListEditor1DrawCell address the rows by
// number, so a text moved here needs those numbers changed too: "súbor KZ kontrolný kód" at index
// 7 is row 8, where the red word is painted.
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

// Sized in pixels rather than points because the controls around the text are placed in pixels
// too.
QFont arial(int pixels, bool bold = false) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(pixels);
  // Set even when false: a child widget inherits from its parent whatever its own font leaves
  // open, and the group boxes are bold.
  f.setBold(bold);
  return f;
}

QFont plainFont() {
  return arial(11);
}

QFont boldFont() {
  return arial(11, true);
}

// Returns the widget with its own type, so creating, placing and storing it fit in one expression.
// The position counts from the parent's top left corner.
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
  // Must follow setFont, since the size is worked out from the font in use.
  l->adjustSize();
  return l;
}

QGroupBox* groupBox(QWidget* parent, const char* name, const QString& title, int x, int y, int w,
                    int h) {
  auto* g = place(new QGroupBox(title, parent), x, y, w, h);
  g->setObjectName(name);
  g->setFont(boldFont());
  return g;
}

QPushButton* button(QWidget* parent, const char* name, const QString& text, const QFont& font) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFont(font);
  return b;
}

// A label whose size the form fixes.
QLabel* fixedLabel(QWidget* parent, const char* name, const QFont& font) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setFont(font);
  return l;
}

// The base class supplies just the width of a row; its height and all its painting come from the
// form. The form is also the delegate's parent, so form_ stays valid for as long as rows are
// drawn.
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

// Paints in layers: the base draws the cell and its text, then comes the line along the bottom
// edge, then the form's mark or word. Drawn earlier, these could be covered by the cell's
// background. The table's row 0 is passed on as row 1.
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

// Controls are made in the order of the original form: it is the order of focus and
// of drawing among siblings.
void TForm1::buildControls() {
  // Comes first because it fixes the window size that centerOnScreen uses and renders the list
  // mark whose height gives the row height. connectControls needs the controls to exist, so it
  // follows the last of them.
  setUpForm();
  layDownloadBox();
  layOwnerBox();
  layJournalBox();
  // Stands on the form itself, below GroupBox2, which ends at y = 170 + 435 = 605. A complete
  // verification enables it and a click on a journal disables it again.
  btOpisblokov =
      place(button(this, "btOpisblokov", u("Fiskálne doklady"), boldFont()), 272, 612, 105, 25);
  btOpisblokov->setEnabled(false);
  connectControls();
  centerOnScreen();
}

void TForm1::setUpForm() {
  setObjectName("Form1");
  setWindowTitle(u("Overenie pravosti kontrolných záznamov fiskálnej tlačiarne Tarvex 2009"));
  // With CustomizeWindowHint the title bar gets just the parts named here, so there is no minimise
  // or maximise button.
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                 Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint);
  setFixedSize(628, 641);
  QFont formFont(QStringLiteral("MS Sans Serif"));
  formFont.setPixelSize(11);
  setFont(formFont);
  ImageList1 = {renderArtwork(Artwork::ListMark, QSize(16, 16)),
                renderArtwork(Artwork::Passed, QSize(16, 16)),
                renderArtwork(Artwork::Failed, QSize(16, 16))};
}

// "Stiahnuť FP" with the download's gauge and its message line.
void TForm1::layDownloadBox() {
  GroupBox1 =
      groupBox(this, "GroupBox1", u("Stiahnutie obsahu fiskálnej pamäte do súboru (eprom.bin)"), 4,
               2, 621, 77);
  Button1 = place(button(GroupBox1, "Button1", u("Stiahnuť FP"), boldFont()), 11, 26, 90, 27);
  pbeprom = place(new QProgressBar(GroupBox1), 108, 27, 501, 25);
  pbeprom->setObjectName("pbeprom");
  pbeprom->setRange(0, kGaugeMax);
  pbeprom->setValue(0);
  // %p is the share of the range in percent: 1025 of 2050 shows as 50%.
  pbeprom->setFormat(QStringLiteral("%p%"));
  pbeprom->setAlignment(Qt::AlignCenter);
  pbeprom->setFont(arial(13));
  pbeprom->setStyleSheet(QStringLiteral(
      "QProgressBar { border: 1px solid #808080; background: #ffffff; color: #000000; }"
      "QProgressBar::chunk { background: #00a000; }"));
  lbeprom = place(fixedLabel(GroupBox1, "lbeprom", plainFont()), 108, 57, 500, 17);
}

// The owner's three lines and the DKP, centred.
void TForm1::layOwnerBox() {
  gbVlastnik = groupBox(this, "gbVlastnik", u("Vlastník"), 4, 81, 622, 88);
  lbFirma = place(fixedLabel(gbVlastnik, "lbFirma", plainFont()), 8, 16, 601, 14);
  lbAdresa = place(fixedLabel(gbVlastnik, "lbAdresa", plainFont()), 8, 28, 601, 14);
  lbICO = place(fixedLabel(gbVlastnik, "lbICO", plainFont()), 8, 41, 601, 14);
  lbDKP = place(fixedLabel(gbVlastnik, "lbDKP", arial(16, true)), 8, 58, 601, 18);
  for (QLabel* l : {lbFirma, lbAdresa, lbICO, lbDKP}) l->setAlignment(Qt::AlignCenter);
}

// The journal list with its buttons, the verification panel beside it, the count and the
// log switch below.
void TForm1::layJournalBox() {
  GroupBox2 = groupBox(this, "GroupBox2",
                       u("Zoznam súborov Kontrolných Záznamov pokladničných dokladov a Denných "
                         "uzávierok (elektronický žurnál EJ)"),
                       4, 170, 621, 435);
  Button2 =
      place(button(GroupBox2, "Button2", u("Načítaj zoznam Kontrolných Záznamov"), plainFont()), 18,
            24, 246, 25);
  lbEJpopis = autoLabel(GroupBox2, 276, 30, QString(), boldFont());
  lbEJpopis->setObjectName("lbEJpopis");
  btIntegritaEJ = place(button(GroupBox2, "btIntegritaEJ", u("Overenie pravosti"), plainFont()),
                        512, 24, 99, 25);
  // Stays disabled until Button2Click asks for the journal list.
  btIntegritaEJ->setEnabled(false);
  ListBoxEJ = place(new QListWidget(GroupBox2), 16, 56, 249, 351);
  ListBoxEJ->setObjectName("ListBoxEJ");
  ListBoxEJ->setFont(plainFont());
  ListBoxEJ->setItemDelegate(new ListDelegate(this));
  ListBoxEJ->setUniformItemSizes(false);
  // Lets TForm1::eventFilter see a key press before the list acts on it.
  ListBoxEJ->installEventFilter(this);

  layVerificationPanel();

  lbEJpocet = autoLabel(GroupBox2, 16, 412, u("Počet fiskálnych súborov: 0"), plainFont());
  lbEJpocet->setObjectName("lbEJpocet");
  cbLog = place(new QCheckBox(u("Rozšírený log"), GroupBox2), 275, 412, 97, 17);
  cbLog->setObjectName("cbLog");
  cbLog->setFont(plainFont());
}

// The two verdicts' headings and green or red marks, under the grid of results.
void TForm1::layVerificationPanel() {
  Panel1 = place(new QFrame(GroupBox2), 275, 57, 334, 350);
  Panel1->setObjectName("Panel1");
  Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Panel1->setLineWidth(1);
  Label1 = place(fixedLabel(Panel1, "Label1", arial(16, true)), 56, 24, 228, 19);
  Label1->setText(u("Kontrola digitálneho podpisu:"));
  Label2 = place(fixedLabel(Panel1, "Label2", arial(16, true)), 8, 184, 308, 19);
  Label2->setText(u("Overenie pravosti Kontrolného záznamu"));
  Label2->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  // Of the position, just y lasts: FormCreate later centres the pictures and replaces x. They
  // start hidden, and showVerdict brings out the one that fits.
  auto picture = [&](const char* name, Artwork art, QSize size, int x, int y) {
    auto* l = place(fixedLabel(Panel1, name, plainFont()), x, y, size.width(), size.height());
    l->setPixmap(renderArtwork(art, size));
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->hide();
    return l;
  };
  idigi_ok = picture("idigi_ok", Artwork::Passed, QSize(110, 107), 56, 60);
  idigi_nok = picture("idigi_nok", Artwork::Failed, QSize(111, 110), 184, 60);
  ieprom_ok = picture("ieprom_ok", Artwork::Passed, QSize(110, 107), 56, 217);
  ieprom_nok = picture("ieprom_nok", Artwork::Failed, QSize(111, 110), 184, 217);
  // Made last, so the grid lies above the headings and pictures and covers them when cbLogClick
  // shows it.
  layResultGrid();
}

// The eleven rows of names and values, read only, over the panel.
void TForm1::layResultGrid() {
  // The size leaves no need for the scroll bars switched off below: the header and rows take 20 +
  // 11 * 20 = 240 of 335 in height, and the columns 210 + 108 = 318 of 320 in width. More rows or
  // wider columns must stay within that.
  ValueListEditor1 = place(new QTableWidget(11, 2, Panel1), 8, 2, 320, 335);
  ValueListEditor1->setObjectName("ValueListEditor1");
  ValueListEditor1->setFont(plainFont());
  ValueListEditor1->setFrameShape(QFrame::NoFrame);
  // Without labels the table would number its columns 1 and 2.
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
  // Base is the background of the cells; the button colour takes the place of the usual field
  // colour.
  gridPalette.setColor(QPalette::Base, gridPalette.color(QPalette::Button));
  ValueListEditor1->setPalette(gridPalette);
  ValueListEditor1->setItemDelegate(new ResultDelegate(this));
  // resultValue and setResultValue use the cell's item without a check, so a value cell needs its
  // item even while it is empty. The table owns the items.
  for (int r = 0; r < 11; ++r) {
    auto* key = new QTableWidgetItem(u(kResultKeys[r]));
    auto* value = new QTableWidgetItem();
    key->setFlags(Qt::ItemIsEnabled);
    value->setFlags(Qt::ItemIsEnabled);
    ValueListEditor1->setItem(r, 0, key);
    ValueListEditor1->setItem(r, 1, value);
  }
}

void TForm1::connectControls() {
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(btIntegritaEJ, &QPushButton::clicked, this, &TForm1::btIntegritaEJClick);
  connect(btOpisblokov, &QPushButton::clicked, this, &TForm1::btOpisblokovClick);
  // clicked comes from the operator and not from setChecked, which matters because cbLogClick
  // flips the grid without looking at the box.
  connect(cbLog, &QCheckBox::clicked, this, &TForm1::cbLogClick);
  // Catches a click on the row that is already current, where currentRowChanged stays silent. A
  // click on another row raises both signals, and ListBoxEJClick then runs twice with the same
  // result.
  connect(ListBoxEJ, &QListWidget::itemClicked, this, [this] { ListBoxEJClick(); });
  // The list raises the click also when the keyboard moves the selection; selections
  // made by the program itself come with the list's signals blocked.
  connect(ListBoxEJ, &QListWidget::currentRowChanged, this, [this](int row) {
    // The row is -1 when no row is current, and then there is no journal to describe.
    if (row >= 0 && !ListBoxEJ->signalsBlocked()) ListBoxEJClick();
  });
}

void TForm1::centerOnScreen() {
  if (QScreen* screen = this->screen()) {
    const QRect s = screen->geometry();
    // On a screen of 1920 x 1080 the window of 628 x 641 goes to (1920 - 628) / 2 = 646 and (1080
    // - 641) / 2 = 219. The screen's own origin is added so that this also holds on a second
    // monitor.
    move(s.x() + (s.width() - width()) / 2, s.y() + (s.height() - height()) / 2);
  }
}

int TForm1::ListBoxEJMeasureItem() const {
  // 16 + 4 = 20, just enough for the mark, which is drawn 4 pixels below the row's top.
  return ImageList1[0].height() + 4;
}

void TForm1::ListBoxEJDrawItem(QPainter* painter, const QStyleOptionViewItem& option,
                               const QString& text) const {
  const bool selected = option.state & QStyle::State_Selected;
  const QRect r = option.rect;
  // The view uses the same painter for the other rows, so pen and font have to be put back at the
  // end.
  painter->save();
  painter->fillRect(r, option.palette.brush(selected ? QPalette::Highlight : QPalette::Base));
  painter->drawPixmap(r.left() + 4, r.top() + 4, ImageList1[0]);
  painter->setFont(ListBoxEJ->font());
  painter->setPen(option.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  const int textHeight = painter->fontMetrics().height();
  const int top = r.top() + (r.height() - textHeight) / 2;
  // The text begins 24 pixels in: 4 of margin, 16 of mark and 4 of gap. It is centred in height: a
  // font 13 high in a row of 20 starts (20 - 13) / 2 = 3 below the top.
  painter->drawText(QRect(r.left() + ImageList1[0].width() + 8, top, r.width(), textHeight),
                    Qt::AlignLeft | Qt::AlignTop, text);
  painter->restore();
}

void TForm1::ValueListEditor1DrawCell(QPainter* painter, int row, int column,
                                      const QRect& rect) const {
  // Marks belong to the value column. ResultsCleared holds them back after another journal is
  // clicked, although the state fields still carry the former verdicts.
  if (column != 1 || ResultsCleared) return;
  // State -1 matches neither test and draws nothing. The mark ends at 90 + 16 = 106 in a column
  // 108 wide and at 2 + 16 = 18 in a row 20 high, so a narrower column would cut it.
  auto mark = [&](int state) {
    if (state == 1) painter->drawPixmap(rect.left() + 90, rect.top() + 2, ImageList1[1]);
    if (state == 0) painter->drawPixmap(rect.left() + 90, rect.top() + 2, ImageList1[2]);
  };
  if (row == 2) mark(SignatureState);
  if (row == 11) mark(CrossCheckState);
  // The word is painted over the cell and not stored in it, so resultValue(8) returns the item's
  // own text. It goes away at the first repaint after ResultsCleared is set or CrossCheckState
  // leaves 0.
  if (row == 8 && CrossCheckState == 0) {
    painter->save();
    painter->setPen(Qt::red);
    painter->setFont(ValueListEditor1->font());
    painter->drawText(QRect(rect.left() + 4, rect.top() + 2, rect.width() - 4, rect.height() - 2),
                      Qt::AlignLeft | Qt::AlignTop, u("nedôveryhodný"));
    painter->restore();
  }
}
