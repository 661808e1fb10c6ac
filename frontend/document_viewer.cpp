/*
 * Shows a journal's documents as read-only text and searches them for a typed number. The
 * constructor builds the widgets at fixed positions and then loads the text; the lines are kept in
 * a list beside the memo, and a search runs over that list and moves the memo's caret to the
 * match. The memo's background tells the outcome of the last search: green for found, red for not
 * found, white once the operator edits the number or enters the memo.
 */
#include "frontend/document_viewer.h"

#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>

#include "frontend/workflows.h"

using namespace kestrin;

namespace {

QString u(const char* utf8) {
  return QString::fromUtf8(utf8);
}

QFont makeFont(const char* family, int pixels, bool bold = false) {
  QFont f(QString::fromLatin1(family));
  f.setPixelSize(pixels);
  f.setBold(bold);
  return f;
}

}  // namespace

TForm2::TForm2(const QString& programDir, const QString& fileName, QWidget* owner)
    : QDialog(owner), ViewedFileName(fileName), programDir_(programDir) {
  setObjectName("Form2");
  setFixedSize(351, 642);
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint);
  const QFont arial = makeFont("Arial", 11);
  const QFont arialBold = makeFont("Arial", 11, true);

  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setGeometry(0, 0, 351, 585);
  Memo1->setReadOnly(true);
  Memo1->setFont(makeFont("Courier New", 11));
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setFocusPolicy(Qt::ClickFocus);  // no tab stop
  // The memo is a plain QPlainTextEdit, so its focus-in event is caught by a filter instead of a
  // subclass.
  Memo1->installEventFilter(this);
  setMemoBackground(Qt::white);

  Label2 = new QLabel(u("napr. 001-011-000003"), this);
  Label2->setObjectName("Label2");
  Label2->setFont(arial);
  Label2->move(120, 592);
  Label2->adjustSize();
  Label1 = new QLabel(u("Číslo dokladu:"), this);
  Label1->setObjectName("Label1");
  Label1->setFont(arialBold);
  Label1->move(38, 614);
  Label1->adjustSize();
  edHladaj = new QLineEdit(this);
  edHladaj->setObjectName("edHladaj");
  edHladaj->setFont(arial);
  edHladaj->setGeometry(120, 610, 121, 22);
  Button1 = new QPushButton(u("Hľadaj"), this);
  Button1->setObjectName("Button1");
  Button1->setFont(arialBold);
  Button1->setGeometry(252, 607, 75, 25);
  // QDialog presses an auto-default button on Enter. With that off for both buttons, Enter in the
  // search field runs the search once, through returnPressed alone.
  Button1->setAutoDefault(false);

  // A panel inside the dialog, not a message box: it stays hidden until a search fails and does
  // not block the rest of the window.
  pError = new QFrame(this);
  pError->setObjectName("pError");
  pError->setGeometry(56, 281, 233, 65);
  pError->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  pError->setAutoFillBackground(true);
  Label3 = new QLabel(u("Hľadaný doklad nenájdený"), pError);
  Label3->setObjectName("Label3");
  Label3->setFont(makeFont("Arial", 16, true));
  QPalette red = Label3->palette();
  red.setColor(QPalette::WindowText, Qt::red);
  Label3->setPalette(red);
  Label3->move(16, 8);
  Label3->adjustSize();
  btOK = new QPushButton(u("OK"), pError);
  btOK->setObjectName("btOK");
  btOK->setGeometry(80, 33, 75, 25);
  btOK->setAutoDefault(false);
  pError->hide();

  connect(Button1, &QPushButton::clicked, this, &TForm2::Button1Click);
  connect(btOK, &QPushButton::clicked, this, &TForm2::btOKClick);
  // textEdited fires for the operator's typing but not for setText().
  connect(edHladaj, &QLineEdit::textEdited, this, &TForm2::edHladajChange);
  // Enter in the search field searches; it must not close the dialog.
  connect(edHladaj, &QLineEdit::returnPressed, this, &TForm2::Button1Click);

  // Comes last because it writes into Memo1, which must exist by then.
  FormCreate();
}

void TForm2::FormCreate() {
  setWindowTitle(ViewedFileName);
  const Documents documents = readDocuments(programDir_, ViewedFileName);
  // On failure the memo and the line list stay empty and loaded() stays false.
  if (!documents.loaded) return;
  documentLines_ = documents.lines;
  // Joining with a newline makes each list entry one text block, so an index in documentLines_ is
  // also a block number. Wrapping long lines on screen does not change that numbering.
  Memo1->setPlainText(documents.isJournal ? documentLines_.join(QLatin1Char('\n'))
                                          : u("Súbor nemá tvar kontrolného záznamu."));
  loaded_ = true;
}

void TForm2::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  FormShow();
}

void TForm2::FormShow() {
  edHladaj->setFocus();
}

void TForm2::done(int result) {
  // Accepting, rejecting and closing a visible QDialog all end in done(), so this one call covers
  // every way out.
  FormClose();
  QDialog::done(result);
}

void TForm2::FormClose() {
  QWidget* owner = parentWidget();
  if (!owner || !owner->screen()) return;
  const QRect screen = owner->screen()->geometry();
  // Centres the owner horizontally on its screen and keeps its height. On a second screen starting
  // at x 1920 and 1920 wide, an 800 wide window goes to 1920 + 960 - 400 = 2480.
  owner->move(screen.x() + screen.width() / 2 - owner->frameGeometry().width() / 2, owner->y());
}

void TForm2::ScrollMemoToLine(int line) {
  // The line is a block number counted from 0, not a row on screen.
  QTextCursor cursor(Memo1->document()->findBlockByNumber(line));
  Memo1->setTextCursor(cursor);
  Memo1->ensureCursorVisible();
}

void TForm2::Button1Click() {
  // Starting from the top means that a failed search leaves the text at its first line.
  ScrollMemoToLine(0);
  const QString wanted = edHladaj->text();
  bool found = false;
  // Goes on to the end: the caret stays at the last matching document line.
  for (qsizetype i = 0; !wanted.isEmpty() && i < documentLines_.size(); ++i) {
    if (documentLines_[i].contains(wanted, Qt::CaseSensitive)) {
      ScrollMemoToLine(static_cast<int>(i));
      setMemoBackground(lightGreen());
      found = true;
    }
  }
  if (!found) {
    pError->show();
    pError->raise();
    btOK->setFocus();
    setMemoBackground(lightRed());
  }
}

void TForm2::btOKClick() {
  // Only the panel goes away; the red background stays until the number is edited or the memo is
  // entered.
  pError->hide();
  edHladaj->setFocus();
}

void TForm2::edHladajChange() {
  setMemoBackground(Qt::white);
}

void TForm2::Memo1Enter() {
  setMemoBackground(Qt::white);
}

bool TForm2::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Memo1 && event->type() == QEvent::FocusIn) Memo1Enter();
  // The event is passed on, so the memo still handles its own focus.
  return QDialog::eventFilter(watched, event);
}

void TForm2::setMemoBackground(const QColor& color) {
  QPalette p = Memo1->palette();
  // Base is the palette role a text field fills its background with; memoBackground() reads the
  // same role back.
  p.setColor(QPalette::Base, color);
  p.setColor(QPalette::Text, Qt::black);
  Memo1->setPalette(p);
}

QColor TForm2::memoBackground() const {
  return Memo1->palette().color(QPalette::Base);
}
