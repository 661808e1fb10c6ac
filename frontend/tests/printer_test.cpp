// The window against the simulated printer through the real tools: kuv serves a printer
// with one tampered and one forged journal, the window deploys its own download,
// brenna.lua, varnel-sk.
#include <iconv.h>

#include <QApplication>
#include <QDirIterator>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>

#include "frontend/deploy.h"
#include "frontend/document_viewer.h"
#include "frontend/startup.h"
#include "frontend/tests/kestrin_testutil.h"
#include "platform/proclist.h"

namespace {

// Journals are numbered 1 to kDays. Journal 3 is tampered with by make-printer and journal 4
// forged by forgeJournal(), which leaves 1, 2 and 5 genuine. The audit test spells these results
// out ("Z 1-5: 3 pravé; Z 3: ..."), and the forgery test needs kForged + 1 to exist, so a change
// here has to be carried through there.
constexpr int kDays = 5;
constexpr int kTampered = 3;
constexpr int kForged = 4;
// The document number the forged copy carries in place of a genuine one.
const char kForgedNumber[] = "999-999-999999";

// Independent of the window's own tables: the C library's code page 852.
QString fromCp852(const QByteArray& bytes) {
  iconv_t cd = iconv_open("UTF-8", "CP852");
  // Four bytes of room for each input byte. What iconv leaves unused is cut off at the end: 10
  // bytes get 44, and with 31 left over the text is 13 bytes long.
  QByteArray in = bytes, out(bytes.size() * 4 + 4, '\0');
  char* inp = in.data();
  char* outp = out.data();
  size_t inLeft = static_cast<size_t>(in.size()), outLeft = static_cast<size_t>(out.size());
  iconv(cd, &inp, &inLeft, &outp, &outLeft);
  iconv_close(cd);
  return QString::fromUtf8(out.constData(), out.size() - static_cast<qsizetype>(outLeft));
}

}  // namespace

// One simulated printer and one kuv process serve all the tests; initTestCase() sets them up and
// cleanupTestCase() stops the process. Each test that needs a window opens its own with
// openForm(), and cleanup() closes it. The program directory is shared and closing keeps
// eprom.bin, so a later test may find the fiscal memory of an earlier one. Qt Test runs the
// private slots in the order they are declared.
class PrinterTest : public QObject {
  Q_OBJECT

 private:
  // Declared first and therefore destroyed last, after the process and the window that work inside
  // it.
  QTemporaryDir root_;
  QProcess kuv_;
  QString dkp_;
  QString lua_;
  // The window's message hook points at this object, so it must outlive form_; openForm() assigns
  // a new value in place and the address stays the same.
  Operator op_;
  std::unique_ptr<TForm1> form_;
  QString saveAs_;     // the answer to the save dialog
  QString suggested_;  // what the save dialog was offered

  QString printerDir() const { return root_.path() + "/printer"; }
  QString appDir() const { return root_.path() + "/app"; }
  QString app(const QString& name) const { return appDir() + "/" + name; }
  // Journal 3 gives the DKP followed by "-0003.ej".
  QString journalName(int z) const {
    return QString("%1-%2.ej").arg(dkp_).arg(z, 4, 10, QChar('0'));
  }

  // Starts with an empty message list and a window that has just deployed its tools. The save
  // dialog is replaced by a hook that notes the suggested name and answers with saveAs_, which a
  // test has to set before it saves.
  void openForm() {
    op_ = Operator();
    kestrin::Environment env;
    env.programDir = appDir();
    env.luaProgram = lua_;
    env.message = op_.hook();
    env.saveFileName = [this](QWidget*, const QString&, const QString& suggested, const QString&) {
      suggested_ = suggested;
      return saveAs_;
    };
    form_ = std::make_unique<TForm1>(env);
    QCOMPARE(form_->deploymentFailures(), QStringList());
  }

  int rowOf(const QString& fileName) const {
    // The " > " after the name makes the match cover the whole file name, not just a beginning of
    // it.
    for (int i = 0; i < form_->ListBoxEJ->count(); ++i)
      if (form_->ListBoxEJ->item(i)->text().startsWith(fileName + " > ")) return i;
    return -1;
  }

  // Grabs the viewport, not the whole widget, because the rectangles of valueCell() are in
  // viewport coordinates.
  QImage gridImage() {
    form_->ValueListEditor1->viewport()->repaint();
    return form_->ValueListEditor1->viewport()->grab().toImage();
  }
  // Rows count from 1, as in resultValue(), while the table counts from 0: row 2 is item(1, 1).
  QRect valueCell(int row) {
    return form_->ValueListEditor1->visualItemRect(form_->ValueListEditor1->item(row - 1, 1));
  }

  // Appends a second clear-signed message after the closing line: the genuine one from its
  // armor line to its "Closed:" line, with one document number changed.
  static void forgeJournal(const QString& path) {
    const QByteArray genuine = readAll(path);
    QVERIFY(!genuine.isEmpty());
    // If the number already occurred in the journal, its absence from the viewer later on would
    // prove nothing.
    QVERIFY(!genuine.contains(kForgedNumber));
    QByteArray copy = genuine.mid(genuine.indexOf("-----BEGIN PGP SIGNED MESSAGE-----"));
    // Latin-1 turns each byte into one character, so the position of the match is also the byte
    // position in `copy`. The replacement is 14 characters long, as is every match of the pattern,
    // so the length of the message does not change.
    const QRegularExpressionMatch m =
        QRegularExpression("\\d{3}-\\d{3}-\\d{6}").match(QString::fromLatin1(copy));
    QVERIFY(m.hasMatch());
    copy.replace(m.capturedStart(), m.capturedLength(), kForgedNumber);
    QVERIFY(writeFile(path, genuine + copy));
  }

  // What the viewer opened by "Fiskálne doklady" shows.
  QString viewerText() {
    QString shown;
    bool opened = false;
    // The click below does not return while the modal viewer is open, so the timer is set
    // beforehand and fires inside the viewer's own event loop. It reads the text and closes the
    // viewer, which lets the click return. `opened` tells an empty viewer from none at all.
    QTimer::singleShot(0, this, [&] {
      auto* viewer = qobject_cast<TForm2*>(QApplication::activeModalWidget());
      if (!viewer) return;
      opened = true;
      shown = viewer->Memo1->toPlainText();
      viewer->close();
    });
    form_->btOpisblokovClick();
    return opened ? shown : QStringLiteral("(no viewer)");
  }

  // Selects the journal as a list click would, which empties the result rows, and then presses the
  // verify button. A failed check here leaves only this helper; the calling test goes on.
  void verify(const QString& fileName) {
    const int row = rowOf(fileName);
    QVERIFY2(row >= 0, qPrintable(fileName));
    form_->ListBoxEJ->setCurrentRow(row);
    form_->btIntegritaEJClick();
  }

 private slots:
  // The order matters: the printer is made first, its DKP is read from a journal name, journal 4
  // is forged on disk, and only then does kuv start to serve the directory.
  void initTestCase() {
    QApplication::setStyle("Fusion");
    kestrin::installFontSubstitutes();
    lua_ = kestrin::findLua51();
    QVERIFY(!lua_.isEmpty());
    QVERIFY(QDir().mkpath(appDir()));
    QProcess make;
    make.start(VAMOR_BIN_DIR "/kuv",
               {"make-printer", printerDir(), "--days", QString::number(kDays), "--seed", "77",
                "--tamper", QString::number(kTampered)});
    QVERIFY(make.waitForFinished(120000));
    QCOMPARE(make.exitCode(), 0);
    const QStringList journals = QDir(printerDir() + "/ej").entryList({"*-0001.ej"});
    QCOMPARE(journals.size(), 1);
    // The DKP is the part of the file name before the first dash.
    dkp_ = journals[0].section('-', 0, 0);
    forgeJournal(printerDir() + "/ej/" + journalName(kForged));
    // A failed check inside forgeJournal() returns from that function only, so the failure has to
    // be asked for here.
    if (QTest::currentTestFailed()) return;

    // A private pipe directory: the tools started by the window inherit it.
    qputenv("VAMOR_PIPE_DIR", (root_.path() + "/pipe").toLocal8Bit());
    kuv_.setProcessChannelMode(QProcess::MergedChannels);
    kuv_.start(VAMOR_BIN_DIR "/kuv", {"serve", printerDir()});
    QVERIFY(kuv_.waitForStarted());
    // Output is collected because "ready\n" may arrive split over two reads. After 30 seconds of
    // silence the test fails and shows what kuv has said so far.
    QByteArray said;
    while (!said.contains("ready\n")) {
      QVERIFY2(kuv_.waitForReadyRead(30000), said.constData());
      said += kuv_.readAll();
    }
  }

  void cleanupTestCase() {
    kuv_.terminate();
    kuv_.waitForFinished(10000);
  }

  // Runs after each test, also after one that failed half way. close() comes before the reset
  // because closing is what removes the deployed files.
  void cleanup() {
    if (form_) form_->close();
    form_.reset();
  }

  void startsWhileTheGatewayRuns() {
    // The service is looked up as "kuv.exe" although the program started above is named "kuv"; the
    // lookup has to accept both. An empty refusal below means that the program may start.
    QVERIFY(platform::isProcessRunning("kuv.exe"));
    QCOMPARE(kestrin::startupRefusal(VAMOR_BIN_DIR "/kestrin", appDir(),
                                     {[](const char* n) { return platform::isProcessRunning(n); }}),
             QString());
  }

  void deploysTheBuiltTools() {
    openForm();
    for (const kestrin::DeployedFile& tool : kestrin::kDeployTable) {
      const QString name = QString::fromLatin1(tool.fileName);
      const QFileInfo built(QStringLiteral(VAMOR_BIN_DIR "/") + name);
      QVERIFY2(built.exists(), qPrintable(name));
      QVERIFY2(readAll(app(name)) == readAll(built.filePath()), qPrintable(name));
      // The dot in the name decides: "varnel-sk" must be executable, "brenna.lua" must not be.
      QCOMPARE(QFileInfo(app(name)).isExecutable(), !name.contains('.'));  // .so and .lua read
    }
  }

  void showsTheOwnerOfThePrinter() {
    openForm();
    QSignalSpy shown(form_.get(), &TForm1::formShown);
    form_->show();
    QVERIFY(shown.wait(60000));
    QCOMPARE(form_->lbDKP->text(), "DKP: " + dkp_);
    const QByteArray journal = readAll(printerDir() + "/ej/" + journalName(1));
    QString name;
    // The prefix "@NMA=1;0;1;" is 11 bytes long and the name follows it. trimmed() drops the
    // carriage return, and if several lines match, the last one counts.
    for (const QByteArray& line : journal.split('\n'))
      if (line.startsWith("@NMA=1;0;1;")) name = fromCp852(line.mid(11).trimmed());
    QVERIFY(!name.isEmpty());
    QCOMPARE(form_->lbFirma->text(), name);
    QVERIFY(!form_->lbAdresa->text().isEmpty());
    QVERIFY(!form_->lbICO->text().isEmpty());
    QCOMPARE(form_->gbVlastnik->title(), QString::fromUtf8("Vlastník"));
    QCOMPARE(op_.texts().join("|"), QString());
  }

  void downloadsTheFiscalMemory() {
    openForm();
    // Without this, a copy left by an earlier test could pass for the result of this download.
    QFile::remove(app("eprom.bin"));
    form_->Button1Click();
    QCOMPARE(form_->lbeprom->text(), QString::fromUtf8("EPROM úspešne stiahuntá."));
    QCOMPARE(form_->pbeprom->value(), 2050);
    QVERIFY(form_->Button1->isEnabled());
    const QByteArray image = readAll(app("eprom.bin"));
    QVERIFY(!image.isEmpty());
    QVERIFY(image == readAll(printerDir() + "/eprom.bin"));
  }

  void listsEveryJournal() {
    openForm();
    form_->Button2Click();
    // The expected number comes from the printer's own directory. The forgery was appended to an
    // existing journal, so it adds no file.
    const int expected = QDir(printerDir() + "/ej").entryList({"*.ej"}, QDir::Files).size();
    QCOMPARE(expected, kDays);
    QCOMPARE(form_->ListBoxEJ->count(), expected);
    QCOMPARE(form_->lbEJpocet->text(),
             QString::fromUtf8("Počet fiskálnych súborov: %1").arg(expected));
    for (int z = 1; z <= kDays; ++z) QVERIFY(rowOf(journalName(z)) >= 0);
    QCOMPARE(form_->ListBoxEJ->currentRow(), 0);
  }

  void verifiesAGenuineAndATamperedJournal() {
    openForm();
    form_->cbLogClick();
    QSignalSpy shown(form_.get(), &TForm1::formShown);
    form_->show();
    QVERIFY(shown.wait(60000));
    op_.messages.clear();  // the question about the fiscal memory of an earlier test
    form_->Button1Click();
    form_->Button2Click();

    verify(journalName(2));
    QCOMPARE(op_.texts().join("|"), QString());
    QCOMPARE(form_->SignatureState, 1);
    QCOMPARE(form_->CrossCheckState, 1);
    QVERIFY(form_->idigi_ok->isVisibleTo(form_.get()));
    QVERIFY(form_->ieprom_ok->isVisibleTo(form_.get()));
    QVERIFY(!form_->idigi_nok->isVisibleTo(form_.get()));
    QVERIFY(!form_->ieprom_nok->isVisibleTo(form_.get()));
    QVERIFY(form_->resultValue(1).startsWith(" 20"));  // " YYYY.MM.DD hh:mm:ss"
    // One leading space and the 19 characters of "YYYY.MM.DD hh:mm:ss".
    QCOMPARE(form_->resultValue(1).size(), 20);
    QCOMPARE(form_->resultValue(5), " " + dkp_);
    QCOMPARE(form_->resultValue(6), " " + dkp_);
    // Rows 3 and 4, 7 and 8, 9 and 10 are pairs that must agree when a journal is genuine.
    QCOMPARE(form_->resultValue(3), form_->resultValue(4));
    QCOMPARE(form_->resultValue(7), form_->resultValue(8));
    QCOMPARE(form_->resultValue(9), QString(" 2"));
    QCOMPARE(form_->resultValue(10), QString(" 2"));
    QImage grid = gridImage();
    // Leaves out the left 90 pixels and the top 2 of the cell, so that only what is drawn further
    // right is counted. More than 20 green pixels are asked for, not an exact shape, which depends
    // on the font.
    QVERIFY(countWhere(grid, valueCell(2).adjusted(90, 2, 0, 0), isGreen) > 20);
    QVERIFY(countWhere(grid, valueCell(11).adjusted(90, 2, 0, 0), isGreen) > 20);
    QVERIFY(form_->btOpisblokov->isEnabled());
    const QString genuineCode = form_->resultValue(8);

    // The tampered one, without a list click between: row 8 keeps the genuine code and
    // the red "nedôveryhodný" is drawn over it.
    const int tamperedRow = rowOf(journalName(kTampered));
    // With signals on, the change of row would empty the results as a list click does, and row 8
    // would have no earlier code left to keep.
    form_->ListBoxEJ->blockSignals(true);
    form_->ListBoxEJ->setCurrentRow(tamperedRow);
    form_->ListBoxEJ->blockSignals(false);
    form_->btIntegritaEJClick();
    QCOMPARE(op_.texts().join("|"), QString());
    QCOMPARE(form_->SignatureState, 0);
    QCOMPARE(form_->CrossCheckState, 0);
    QVERIFY(form_->idigi_nok->isVisibleTo(form_.get()));
    QVERIFY(form_->ieprom_nok->isVisibleTo(form_.get()));
    QVERIFY(!form_->idigi_ok->isVisibleTo(form_.get()));
    QVERIFY(!form_->ieprom_ok->isVisibleTo(form_.get()));
    QCOMPARE(form_->resultValue(8), genuineCode);
    grid = gridImage();
    QVERIFY(countWhere(grid, valueCell(2).adjusted(90, 2, 0, 0), isRed) > 20);
    QVERIFY(countWhere(grid, valueCell(11).adjusted(90, 2, 0, 0), isRed) > 20);
    QVERIFY(countWhere(grid, valueCell(8).adjusted(0, 0, -10, 0), isRed) > 10);

    // A list click empties the rows and hides the marks.
    form_->ListBoxEJ->setCurrentRow(0);
    for (int row = 1; row <= 10; ++row) QCOMPARE(form_->resultValue(row), QString());
    // The red mark must be gone from the drawing as well, not just the texts from the rows.
    QCOMPARE(countWhere(gridImage(), valueCell(2).adjusted(90, 2, 0, 0), isRed), 0);
  }

  // The forged file still holds the whole genuine message, followed by the altered copy. Both
  // checks must fail all the same, and the viewer must show its refusal instead of any document.
  void forgedJournalFailsAndShowsNoDocuments() {
    openForm();
    form_->cbLogClick();
    form_->Button1Click();
    form_->Button2Click();
    op_.messages.clear();

    verify(journalName(kForged));
    QCOMPARE(op_.texts().join("|"), QString());
    QCOMPARE(form_->SignatureState, 0);
    QCOMPARE(form_->CrossCheckState, 0);
    QVERIFY(form_->idigi_nok->isVisibleTo(form_.get()));
    QVERIFY(form_->ieprom_nok->isVisibleTo(form_.get()));
    QImage grid = gridImage();
    QVERIFY(countWhere(grid, valueCell(2).adjusted(90, 2, 0, 0), isRed) > 20);
    QVERIFY(countWhere(grid, valueCell(11).adjusted(90, 2, 0, 0), isRed) > 20);
    QCOMPARE(viewerText(), QString::fromUtf8("Súbor nemá tvar kontrolného záznamu."));

    // Journals of the same printer that are as signed still pass and show their documents.
    for (int z : {kForged + 1, 1}) {
      // Run straight after the failure in the same window, so a state or mark left over from the
      // forged journal would show here.
      verify(journalName(z));
      QCOMPARE(form_->SignatureState, 1);
      QCOMPARE(form_->CrossCheckState, 1);
      grid = gridImage();
      QVERIFY(countWhere(grid, valueCell(2).adjusted(90, 2, 0, 0), isGreen) > 20);
      QVERIFY(countWhere(grid, valueCell(11).adjusted(90, 2, 0, 0), isGreen) > 20);
      const QString text = viewerText();
      QVERIFY(text.contains("DKP: " + dkp_));
      QVERIFY(!text.contains(kForgedNumber));
    }
    QCOMPARE(op_.texts().join("|"), QString());
  }

  void viewerShowsAndFindsDocuments() {
    openForm();
    form_->Button1Click();
    form_->Button2Click();
    verify(journalName(1));
    TForm2 viewer(appDir(), journalName(1), form_.get());
    QVERIFY(viewer.loaded());
    const QString text = viewer.Memo1->toPlainText();
    QVERIFY(!text.contains('@'));
    QVERIFY(!text.contains("BEGIN PGP"));
    QVERIFY(!text.contains("Created:"));
    QVERIFY(text.contains("DKP: " + dkp_));
    const QRegularExpressionMatch m = QRegularExpression("\\d{3}-\\d{3}-\\d{6}").match(text);
    QVERIFY2(m.hasMatch(), "no document number in the viewer");
    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    // The first search goes through the keyboard, typing and Return; the second one, further down,
    // calls the button's handler directly.
    QTest::keyClicks(viewer.edHladaj, m.captured(0));
    QTest::keyClick(viewer.edHladaj, Qt::Key_Return);
    QCOMPARE(viewer.memoBackground(), QColor(0xCD, 0xFF, 0xAE));
    QVERIFY(viewer.pError->isHidden());
    // The cursor has to land in the line that holds the number; the colour alone would not show
    // where the match is.
    QVERIFY(viewer.Memo1->textCursor().block().text().contains(m.captured(0)));
    viewer.edHladaj->setText("no such document");
    viewer.Button1Click();
    QVERIFY(!viewer.pError->isHidden());
    QCOMPARE(viewer.memoBackground(), QColor(0xFF, 0xBF, 0xBF));
  }

  // The whole printer from the list's context menu: journals not yet here fetched, the
  // tampered and the forged one red, the rest green, the report saved and read back.
  void auditsEveryJournalAndSavesTheReport() {
    openForm();
    QSignalSpy shown(form_.get(), &TForm1::formShown);
    form_->show();
    QVERIFY(shown.wait(60000));
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    form_->Button1Click();
    form_->Button2Click();
    op_.messages.clear();
    // Journal 1 stays and 2 to 5 go, so the audit has to fetch what is absent; the files are
    // looked for again once it has ended.
    for (int z = 2; z <= kDays; ++z) QFile::remove(app(journalName(z)));

    // The list's context menu offers it, under its key.
    QStringList offered;
    // Set before the menu is requested, because the menu holds the caller until it is closed. The
    // timer notes the entries with their shortcuts and closes it.
    QTimer::singleShot(0, this, [&] {
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
        for (QAction* a : menu->actions()) offered << a->text() + " " + a->shortcut().toString();
        menu->close();
      }
    });
    emit form_->ListBoxEJ->customContextMenuRequested(QPoint(10, 10));
    QCOMPARE(offered,
             QStringList{QString::fromUtf8("Overiť všetky kontrolné záznamy Ctrl+Shift+O")});

    // While it runs: the progress dialog up, the window's commands locked.
    bool progressShown = false, locked = false;
    // Looks every 5 ms from inside the audit's event loop and stops at the first sight of the
    // visible progress dialog. The locked state is therefore judged at that one moment.
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
      auto* progress = form_->findChild<kestrin::AuditProgress*>();
      if (!progress || !progress->isVisible()) return;
      progressShown = true;
      locked = !form_->Button1->isEnabled() && !form_->Button2->isEnabled() &&
               !form_->btIntegritaEJ->isEnabled() && !form_->ListBoxEJ->isEnabled();
      watch.stop();
    });
    watch.start(5);
    // The shortcut reaches the window only while it is active, and the context menu has just been
    // open.
    form_->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    // The audit runs to its end within this key press, so the results can be asked for on the next
    // line.
    QTest::keyClick(form_.get(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QVERIFY2(form_->auditResults(), qPrintable(op_.texts().join("|")));
    QVERIFY(progressShown);
    QVERIFY(locked);
    QCOMPARE(op_.texts().join("|"), QString());
    QVERIFY(form_->Button2->isEnabled());
    QVERIFY(form_->findChild<kestrin::AuditProgress*>() == nullptr);
    for (int z = 1; z <= kDays; ++z)
      QVERIFY2(QFile::exists(app(journalName(z))), qPrintable(journalName(z)));

    kestrin::AuditResults* results = form_->auditResults();
    QVERIFY(results);
    QVERIFY(QTest::qWaitForWindowExposed(results));
    QVERIFY2(results->lbStatement->text().startsWith(QString::fromUtf8(
                 "Z 1-5: 3 pravé; Z 3: NEDÔVERYHODNÝ (reťazec porušený na riadku")),
             qPrintable(results->lbStatement->text()));
    QVERIFY(results->lbStatement->text().contains(QString::fromUtf8("; Z 4: NEDÔVERYHODNÝ (")));
    QCOMPARE(results->tbRows->rowCount(), kDays);
    // Selection and current cell are drawn over the row colours and would spoil the pixel counts
    // below.
    results->tbRows->clearSelection();
    results->tbRows->setCurrentItem(nullptr);
    results->tbRows->viewport()->repaint();
    const QImage rows = results->tbRows->viewport()->grab().toImage();
    for (int r = 0; r < kDays; ++r) {
      const QString file = results->tbRows->item(r, 1)->text();
      QCOMPARE(file, journalName(r + 1));  // in Z order
      const bool bad = r + 1 == kTampered || r + 1 == kForged;
      QCOMPARE(results->tbRows->item(r, 2)->text(),
               QString::fromUtf8(bad ? "NEDÔVERYHODNÝ" : "pravý"));
      const QRect cell = results->tbRows->visualItemRect(results->tbRows->item(r, 0));
      // More than half of the cell must have the colour: for a cell of 40 by 20 pixels, over 400
      // of them. That tells a filled background from coloured text.
      QVERIFY2(countWhere(rows, cell, bad ? isRed : isGreen) > cell.width() * cell.height() / 2,
               qPrintable(file));
    }

    // Both forms saved where the operator says, under the printer's and the day's name.
    const QString day = results->summary().created.date().toString("yyyyMMdd");
    QVERIFY(qAbs(results->summary().created.daysTo(QDateTime::currentDateTime())) <= 1);
    saveAs_ = root_.path() + "/saved.pdf";
    results->btSavePdf->click();
    QCOMPARE(QFileInfo(suggested_).fileName(), dkp_ + "-" + day + "-audit.pdf");
    QProcess text;
    // With -layout the cells of one table row stay on one text line, so the verdict can be looked
    // for beside the file name. The last "-" sends the text to standard output.
    text.start("pdftotext", {"-layout", saveAs_, "-"});
    QVERIFY(text.waitForFinished(60000));
    QCOMPARE(text.exitCode(), 0);
    const QString pdf = QString::fromUtf8(text.readAllStandardOutput());
    QVERIFY(pdf.contains(dkp_));
    for (int z = 1; z <= kDays; ++z) {
      const bool bad = z == kTampered || z == kForged;
      const QStringList lines = pdf.split('\n').filter(journalName(z));
      QVERIFY2(!lines.isEmpty(), qPrintable(journalName(z)));
      QVERIFY2(lines[0].contains(QString::fromUtf8(bad ? "NEDÔVERYHODNÝ" : "PRAVÝ")),
               qPrintable(lines[0]));
    }
    saveAs_ = root_.path() + "/saved.html";
    results->btSaveHtml->click();
    QCOMPARE(QFileInfo(suggested_).fileName(), dkp_ + "-" + day + "-audit.html");
    const QString html = QString::fromUtf8(readAll(saveAs_));
    // The statement is escaped before the comparison, as its text stands in the HTML source.
    QVERIFY(html.contains(results->lbStatement->text().toHtmlEscaped()));
    QCOMPARE(op_.texts().join("|"), QString());

    // A double click on a row verifies that journal in the main window as its button does.
    form_->cbLogClick();
    const QRect tamperedCell =
        results->tbRows->visualItemRect(results->tbRows->item(kTampered - 1, 1));
    // A real double click begins with a single one, so both are sent. Row kTampered - 1 holds the
    // tampered journal because the rows are in Z order from 1.
    QTest::mouseClick(results->tbRows->viewport(), Qt::LeftButton, {}, tamperedCell.center());
    QTest::mouseDClick(results->tbRows->viewport(), Qt::LeftButton, {}, tamperedCell.center());
    QCOMPARE(form_->ListBoxEJ->currentRow(), rowOf(journalName(kTampered)));
    QCOMPARE(form_->SignatureState, 0);
    QCOMPARE(form_->CrossCheckState, 0);
    QVERIFY(form_->idigi_nok->isVisibleTo(form_.get()));
    QCOMPARE(form_->resultValue(10), QString(" 3"));
    QCOMPARE(op_.texts().join("|"), QString());

    // Closing removes the report files with the tools.
    QVERIFY(form_->close());
    form_.reset();
    // The saved reports lie in root_, outside the program directory, so they do not count here. Of
    // everything inside it, only the fiscal memory may remain.
    QCOMPARE(QDir(appDir()).entryList(QDir::Files), QStringList{"eprom.bin"});
  }

  void closeRemovesFilesAndKeepsTheFiscalMemory() {
    openForm();
    form_->Button1Click();
    form_->Button2Click();
    verify(journalName(1));
    { TForm2 viewer(appDir(), journalName(1), form_.get()); }  // leaves .x and .xx copies
    // Makes sure that the viewer did leave a copy; otherwise the empty directory after closing
    // would prove little.
    QVERIFY(QFile::exists(app(journalName(1) + ".xx")));
    QVERIFY(form_->close());
    form_.reset();
    const QStringList left = QDir(appDir()).entryList(QDir::Files);
    QCOMPARE(left, QStringList{"eprom.bin"});
  }
};

// Creates the QApplication that the widgets need and runs the test class. The moc file has to be
// included below because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(PrinterTest)
#include "printer_test.moc"
