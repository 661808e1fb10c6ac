// The main window and the viewer driven through small stand-in tools: each stand-in prints
// a canned answer that the test puts beside it, so that every verdict path can be forced.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTextBlock>
#include <QTimer>
#include <cstdio>

#include "frontend/deploy.h"
#include "frontend/document_viewer.h"
#include "frontend/startup.h"
#include "frontend/tests/kestrin_testutil.h"
#include "vamor_version.h"

namespace {

// Stand-ins for the tools, run from the program directory like the real ones.
const char kFakeDownload[] = R"(#!/bin/sh
case "$2" in
  -l) cat canned.list ;;
  -j) [ -f canned.journal ] || { echo "port open error"; exit 1; }
      echo "current file: 0123456789012345-$3.ej"
      cp canned.journal "0123456789012345-$3.ej"; exit 1 ;;
  -t) echo "Dumping eprom to: eprom.bin"; cp canned.eprom eprom.bin ;;
esac
)";
const char kFakeCat[] = "#!/bin/sh\ncat %1\n";
// A program whose interpreter does not exist: it cannot start.
const char kCannotStart[] = "#!/nonexistent/interpreter\n";

const QStringList kPrograms = {"download",  "varnel-sk", "ostrel",
                               "ostrel-sk", "pellin",    "vamor-audit"};

int fileMode(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

const char kListing[] =
    "2012.04.16 13:39:25    41234 0123456789012345-0001.ej\n"
    "2012.04.17 18:02:11     9876 0123456789012345-0002.ej\n"
    "2012.04.18 18:30:00      512 0123456789012345-0003.ej\n";

// A journal in code page 852: Ž = A6, á = A0, š = E7, Č = AC.
const QByteArray kJournal =
    "Created: 2012.04.16 13:39:25 CEST\r\n"
    "UID: mf.0123456789012345@0123456789ab.example.sk\r\n"
    "Key: 0000 1111 2222 3333 4444\r\n"
    "     5555 6666 7777 8888 9999\r\n"
    "\r\n"
    "-----BEGIN PGP SIGNED MESSAGE-----\r\n"
    "Hash: SHA1\r\n"
    "\r\n"
    "@TIA=1234567890\r\n"
    "@NMA=1;0;1;Potraviny \xA6ilina s.r.o.\r\n"
    "@NMA=2;0;1;Hlavn\xA0 1, Ko\xE7ice\r\n"
    "@NMA=3;0;1;I\xACO: 12345678\r\n"
    "- --------------------------------------------\r\n"
    "Doklad 001-011-000001\r\n"
    "\xAC"
    "aj 1,00\r\n"
    "                       DKP: 0123456789012345\r\n"
    "@REG0=AAAA\r\n"
    "@REGX=2jmj7l5rSw0yVb/vlWAYkK/YBwk=\r\n"
    "Doklad 001-011-000003\r\n"
    "Mail: pokladna@example.sk\r\n"
    "Suma 3,00\r\n"
    "\r\n"
    "0123456789012345\r\n"
    "- -----BEGIN PGP PUBLIC KEY BLOCK-----\r\n"
    "\r\n"
    "mQGiBDoo\r\n"
    "Doklad 001-011-000009\r\n"
    "=ABCD\r\n"
    "- -----END PGP PUBLIC KEY BLOCK-----\r\n"
    "\r\n"
    "-----BEGIN PGP SIGNATURE-----\r\n"
    "Version: Vamor16 DSS/DSA\r\n"
    "\r\n"
    "iD8DBQFPjBsd0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS\r\n"
    "TUVWXYZ+/w==\r\n"
    "=WXYZ\r\n"
    "-----END PGP SIGNATURE-----\r\n"
    "\r\n"
    "Closed: 2012.04.16 18:02:11 CEST\r\n";

const char kChainValid[] =
    "0123456789012345-0001.ej\nskip:\tCreated: 2012.04.16 13:39:25 CEST\nejFile is valid\n";
const char kChainInvalid[] =
    "0123456789012345-0001.ej\nskip:\tCreated: 2012.04.16 13:39:25 CEST\n41\norig:\tx\n"
    "cals:\ty\nejFile invalid\nlast valid line is\t18\n";

QByteArray report(const char* sigHash, const char* tail) {
  return QByteArray(
             "     prom.keyID: 0011223344556677\n"
             "       ej.keyID: 0011223344556677\n"
             "  prom.fiscalID: 0123456789012345\n"
             "    ej.fiscalID: 0123456789012345\n"
             "   prom.sigHash: =AbCd\n"
             "     ej.sigHash: ") +
         sigHash + "\nej.znumInternal: 1\nej.znumExternal: 1\n\n" + tail;
}

}  // namespace

class WindowTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  Operator op_;
  std::unique_ptr<TForm1> form_;

  QString path(const QString& name) const { return dir_.path() + "/" + name; }

  // The program directory, with stand-ins deployed in place of download and varnel-sk.
  kestrin::Environment environment() {
    kestrin::Environment env;
    env.programDir = dir_.path();
    env.luaProgram = path("fakelua");
    env.message = op_.hook();
    env.toolStandIns = {{"download", kFakeDownload},
                        {"varnel-sk", QString(kFakeCat).arg("canned.report").toUtf8()}};
    return env;
  }

  // A window on environment(), with further stand-ins from `standIns`. An open window is
  // closed first.
  void openForm(const QHash<QString, QByteArray>& standIns = {}) {
    if (form_) form_->close();
    form_.reset();
    op_ = Operator();
    kestrin::Environment env = environment();
    env.toolStandIns.insert(standIns);
    form_ = std::make_unique<TForm1>(env);
    op_.messages.clear();  // deployment of a partial tree is checked elsewhere
    QVERIFY(writeFile(path("fakelua"), QString(kFakeCat).arg("canned.chain").toUtf8(), true));
    QVERIFY(writeFile(path("canned.list"), kListing));
    QVERIFY(writeFile(path("canned.journal"), kJournal));
    QVERIFY(writeFile(path("canned.eprom"), QByteArray(4096, '\x5a')));
  }

  void canned(const QByteArray& chain, const QByteArray& report) {
    QVERIFY(writeFile(path("canned.chain"), chain));
    QVERIFY(writeFile(path("canned.report"), report));
  }

  QImage gridImage() {
    form_->ValueListEditor1->viewport()->repaint();
    return form_->ValueListEditor1->viewport()->grab().toImage();
  }
  QRect valueCell(int row) {
    return form_->ValueListEditor1->visualItemRect(form_->ValueListEditor1->item(row - 1, 1));
  }
  QRect markArea(int row) { return valueCell(row).adjusted(90, 2, 0, 0); }
  QRect textArea(int row) { return valueCell(row).adjusted(0, 0, -10, 0); }

 private slots:
  void initTestCase() {
    QApplication::setStyle("Fusion");
    kestrin::installFontSubstitutes();
    QVERIFY(dir_.isValid());
  }

  void cleanup() {
    if (form_) form_->close();
    form_.reset();
    QDir d(dir_.path());
    d.removeRecursively();
    QDir().mkpath(dir_.path());
  }

  void startupRefusals() {
    auto running = [](const char*) { return true; };
    auto absent = [](const char*) { return false; };
    const QString local = dir_.path();
    QCOMPARE(kestrin::startupRefusal("/opt/kestrin/kestrin", local, {+running}), QString());
    QCOMPARE(kestrin::startupRefusal("/opt/kestrin/kestrin", local, {+absent}),
             QString::fromUtf8("Služba KUV nie je spustená, alebo neexistuje."));
    const QString network = QString::fromUtf8(
        "Aplikícia musí byť spustená z lokálneho disku, nie zo sieťového úložiska!\r\n"
        "Prekopírujte si aplikáciu na lokálny disk.");
    QCOMPARE(kestrin::startupRefusal("\\\\server\\share\\kestrin.exe", local, {+running}), network);
    QCOMPARE(kestrin::startupRefusal("//server/share/kestrin", local, {+absent}), network);
    QVERIFY(kestrin::missingDependencies(true, true).isEmpty());
    QVERIFY(kestrin::missingDependencies(false, true).contains("gpg"));
    QVERIFY(!kestrin::missingDependencies(false, true).contains("Lua"));
    QVERIFY(kestrin::missingDependencies(true, false).contains("Lua 5.1"));
    // This machine has both, as the set-up installs them.
    QVERIFY(kestrin::gpgRuns());
    QVERIFY(!kestrin::findLua51().isEmpty());
  }

  void deploymentWritesTheToolsAsBuiltAndReadOnly() {
    openForm();
    QStringList absent;
    for (const kestrin::DeployedFile& tool : kestrin::kDeployTable) {
      const QString name = QString::fromLatin1(tool.fileName);
      const QFileInfo built(QStringLiteral(VAMOR_BIN_DIR "/") + name);
      const bool standIn = name == "download" || name == "varnel-sk";
      if (!standIn && !built.exists()) {
        absent << name;
        continue;
      }
      // Programs may be run, libraries, modules and the script only read; nothing written.
      QCOMPARE(fileMode(path(name)), kPrograms.contains(name) ? 0555 : 0444);
      if (standIn) continue;
      QVERIFY2(readAll(path(name)) == readAll(built.filePath()), qPrintable(name));
    }
    // A tool the tree does not build yet is named to the operator; the start goes on.
    QCOMPARE(form_->deploymentFailures(), absent);
  }

  void redeploymentReplacesWhateverItFinds() {
    // A copy of sleep stands in for pellin, so that one deployed program can be left running.
    QByteArray sleepProgram = readAll("/bin/sleep");
    QVERIFY(!sleepProgram.isEmpty());
    openForm({{"pellin", sleepProgram}});
    const QStringList failedFirst = form_->deploymentFailures();
    QVERIFY2(QFile::exists(path("brenna.lua")) && QFile::exists(path("ostrel")),
             "the tree builds brenna.lua and ostrel");

    // An older read-only copy with other bytes ...
    QVERIFY(QFile::setPermissions(path("brenna.lua"), QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(writeFile(path("brenna.lua"), "-- older"));
    QVERIFY(QFile::setPermissions(path("brenna.lua"), QFile::ReadOwner));
    // ... a link to a file elsewhere, which must not be written through ...
    QVERIFY(writeFile(path("outside"), "not a tool"));
    QVERIFY(QFile::remove(path("ostrel")));
    QVERIFY(QFile::link(path("outside"), path("ostrel")));
    // ... and a program still running.
    QProcess running;
    running.start(path("pellin"), {"300"});
    QVERIFY(running.waitForStarted());

    kestrin::Environment env = environment();
    env.toolStandIns.remove("pellin");
    auto again = std::make_unique<TForm1>(env);
    QCOMPARE(again->deploymentFailures(), failedFirst);
    for (const char* name : {"brenna.lua", "ostrel", "pellin"}) {
      QVERIFY2(!QFileInfo(path(name)).isSymLink(), name);
      QVERIFY2(readAll(path(name)) == readAll(QStringLiteral(VAMOR_BIN_DIR "/") + name), name);
    }
    QCOMPARE(fileMode(path("brenna.lua")), 0444);
    QCOMPARE(fileMode(path("pellin")), 0555);
    QCOMPARE(readAll(path("outside")), QByteArray("not a tool"));
    QCOMPARE(running.state(), QProcess::Running);  // it keeps its own copy
    running.kill();
    running.waitForFinished();

    // Read-only tools are removed at close all the same.
    QVERIFY(again->close());
    again.reset();
    for (const kestrin::DeployedFile& tool : kestrin::kDeployTable)
      QVERIFY2(!QFileInfo::exists(path(tool.fileName)), tool.fileName);
    QVERIFY(QFile::exists(path("outside")));
  }

  void deploymentFailureIsReported() {
    op_ = Operator();
    kestrin::Environment env;
    env.programDir = path("missing-directory");
    env.message = op_.hook();
    TForm1 form(env);
    QCOMPARE(form.deploymentFailures().size(), static_cast<int>(kestrin::kDeployTable.size()));
    QCOMPARE(op_.messages.size(), 1);
    QVERIFY(op_.messages[0].text.contains("brenna.lua"));
    QVERIFY(op_.messages[0].text.contains("libvamorctl.so"));
  }

  void changedToolRefusesEveryRun_data() {
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QString>("change");
    QTest::newRow("rewritten in place") << "download"
                                        << "rewrite";
    QTest::newRow("replaced, same size") << "brenna.lua"
                                         << "replace";
    QTest::newRow("link to the same bytes") << "varnel-sk"
                                            << "link";
    QTest::newRow("removed") << "hash.so"
                             << "remove";
  }

  void changedToolRefusesEveryRun() {
    QFETCH(QString, tool);
    QFETCH(QString, change);
    openForm();
    QVERIFY2(QFile::exists(path(tool)), qPrintable(tool));
    const QByteArray original = readAll(path(tool));
    if (change == "rewrite") {
      QVERIFY(QFile::setPermissions(path(tool), QFile::ReadOwner | QFile::WriteOwner));
      QVERIFY(writeFile(path(tool), original + "\nexit 0\n"));
    } else if (change == "replace") {
      QByteArray other = original;
      other[other.size() / 2] = char(other[other.size() / 2] ^ 1);
      QVERIFY(writeFile(path("new"), other));
      QVERIFY(std::rename(qPrintable(path("new")), qPrintable(path(tool))) == 0);
    } else if (change == "link") {
      QVERIFY(QDir().mkpath(path("stash")));
      QVERIFY(QFile::rename(path(tool), path("stash/") + tool));
      QVERIFY(QFile::link(path("stash/") + tool, path(tool)));
    } else {
      QVERIFY(QFile::remove(path(tool)));
    }
    QVERIFY(writeFile(path("ejlist"), kListing));  // left by an earlier run

    form_->FormShow();      // owner panel
    form_->Button1Click();  // fiscal memory
    form_->Button2Click();  // journal list
    const QString said =
        QString::fromUtf8("Nástroj %1 bol zmenený; overenie nie je možné.").arg(tool);
    QCOMPARE(op_.texts(), QStringList({said, said, said}));
    QCOMPARE(op_.messages[0].icon, QMessageBox::Critical);
    // Nothing started: no child created its output file.
    for (const char* output : {"firma", "eprom.bin", "ejlist"})
      QVERIFY2(!QFile::exists(path(output)), output);
    QCOMPARE(form_->lbDKP->text(), QString("DKP: "));
    QCOMPARE(form_->ListBoxEJ->count(), 0);
    QVERIFY(!form_->isBusy());
    for (QPushButton* b : {form_->Button1, form_->Button2}) QVERIFY(b->isEnabled());

    // The same bytes back as a plain file: the window runs its tools again.
    QFile::remove(path(tool));
    QVERIFY(writeFile(path(tool), original, true));
    op_.messages.clear();
    form_->Button2Click();
    QCOMPARE(form_->ListBoxEJ->count(), 3);
    QCOMPARE(op_.texts(), QStringList());
  }

  void toolReplacedByADownloadEndsTheVerification() {
    // The printer names the files the downloader writes beside the tools.
    openForm({{"download",
               "#!/bin/sh\n"
               "case \"$2\" in\n"
               "  -l) cat canned.list ;;\n"
               "  -j) cp canned.journal \"0123456789012345-$3.ej\"\n"
               "      cp canned.journal printer.tmp && mv -f printer.tmp brenna.lua ;;\n"
               "esac\n"}});
    QVERIFY(writeFile(path("eprom.bin"), "x"));
    form_->Button2Click();
    canned(kChainValid, report("=AbCd", "Everything is OK\n"));
    form_->btIntegritaEJClick();
    QCOMPARE(
        op_.texts(),
        QStringList{QString::fromUtf8("Nástroj brenna.lua bol zmenený; overenie nie je možné.")});
    QVERIFY(QFile::exists(path("0123456789012345-0001.ej")));  // the download ran
    QVERIFY(!QFile::exists(path("varnel1")));
    QVERIFY(!QFile::exists(path("varnelvseprom")));
    QCOMPARE(form_->SignatureState, -1);
    QCOMPARE(form_->CrossCheckState, -1);
    for (QLabel* l : {form_->idigi_ok, form_->idigi_nok, form_->ieprom_ok, form_->ieprom_nok})
      QVERIFY(!l->isVisibleTo(form_.get()));
    QVERIFY(!form_->btOpisblokov->isEnabled());
    QVERIFY(form_->btIntegritaEJ->isEnabled());
    QCOMPARE(form_->lbEJpopis->text(), QString::fromUtf8("Súbor KZ: 0123456789012345-0001.ej "));
  }

  void layoutAsDesigned() {
    openForm();
    TForm1& f = *form_;
    QCOMPARE(f.size(), QSize(628, 641));
    QCOMPARE(f.windowTitle(), QString::fromUtf8("Overenie pravosti kontrolných záznamov fiskálnej "
                                                "tlačiarne Tarvex 2009"));
    QCOMPARE(f.Button1->geometry(), QRect(11, 26, 90, 27));
    QCOMPARE(f.ListBoxEJ->geometry(), QRect(16, 56, 249, 351));
    QCOMPARE(f.Panel1->geometry(), QRect(275, 57, 334, 350));
    QCOMPARE(f.btOpisblokov->geometry(), QRect(272, 612, 105, 25));
    QCOMPARE(f.pbeprom->maximum(), 2050);
    QVERIFY(!f.btIntegritaEJ->isEnabled());
    QVERIFY(!f.btOpisblokov->isEnabled());
    // Each pair of marks is centred in the panel: (334 / 2) - (110 / 2) = 112.
    QCOMPARE(f.idigi_ok->x(), 112);
    QCOMPARE(f.idigi_nok->x(), 112);
    QCOMPARE(f.ieprom_ok->x(), 112);
    QCOMPARE(f.ieprom_nok->x(), 112);
    QCOMPARE(f.ValueListEditor1->pos(), QPoint(8, 2));
    QVERIFY(f.ValueListEditor1->isHidden());
    QCOMPARE(f.ValueListEditor1->item(7, 0)->text(), QString::fromUtf8("súbor KZ kontrolný kód"));
    QCOMPARE(f.ValueListEditor1->rowHeight(0), 20);
    QCOMPARE(f.ValueListEditor1->columnWidth(0), 210);
    QCOMPARE(f.ValueListEditor1->columnWidth(1), 108);
    QCOMPARE(f.ListBoxEJMeasureItem(), 20);
    // "Rozšírený log" toggles the result list whatever the box's own state.
    f.cbLog->click();
    QVERIFY(!f.ValueListEditor1->isHidden());
    f.cbLogClick();
    QVERIFY(f.ValueListEditor1->isHidden());
  }

  // F1 tells the version and the work directory, and adds no control to the layout.
  void aboutKeyShowsVersionAndWorkDirectory() {
    openForm();
    const int controls = form_->findChildren<QWidget*>().size();
    form_->show();
    QVERIFY(QTest::qWaitForWindowActive(form_.get()));
    op_.messages.clear();
    QTest::keyClick(form_.get(), Qt::Key_F1);
    QCOMPARE(op_.messages.size(), 1);
    QVERIFY2(op_.messages[0].text.startsWith("kestrin " VAMOR_VERSION "\n"),
             qPrintable(op_.messages[0].text));
    QVERIFY(op_.messages[0].text.endsWith(dir_.path()));
    QCOMPARE(form_->findChildren<QWidget*>().size(), controls);
  }

  void ownerPanelFromJournalOne() {
    openForm();
    form_->FormShow();
    QCOMPARE(form_->lbDKP->text(), QString("DKP: 0123456789012345"));
    QCOMPARE(form_->lbFirma->text(), QString::fromUtf8("Potraviny Žilina s.r.o."));
    QCOMPARE(form_->lbAdresa->text(), QString::fromUtf8("Hlavná 1, Košice"));
    QCOMPARE(form_->lbICO->text(), QString::fromUtf8("IČO: 12345678"));
    QCOMPARE(form_->gbVlastnik->title(), QString::fromUtf8("Vlastník"));
    QVERIFY(op_.messages.isEmpty());  // no eprom.bin, no question
  }

  // An owner appended outside the signature is never shown.
  void ownerPanelOnlyFromOneJournal() {
    openForm();
    QByteArray edited = kJournal.mid(kJournal.indexOf("-----BEGIN PGP SIGNED MESSAGE-----"));
    edited.replace("@NMA=1;0;1;", "@NMA=1;0;1;Falo\xe6n\xa0 firma ");
    QVERIFY(writeFile(path("canned.journal"), kJournal + edited));
    form_->FormShow();
    QCOMPARE(form_->lbDKP->text(), QString("DKP: 0123456789012345"));
    QCOMPARE(form_->lbFirma->text(),
             QString::fromUtf8("Údaje o vlastníkovi sa nepodarilo načítať."));
    QCOMPARE(form_->lbAdresa->text(),
             QString::fromUtf8("Súbor KZ č. 0001 nemá tvar kontrolného záznamu."));
    QCOMPARE(form_->lbICO->text(), QString());
  }

  void ownerPanelWhenThePrinterCannotBeReached() {
    openForm();
    QFile::remove(path("canned.journal"));
    form_->FormShow();
    QCOMPARE(form_->lbDKP->text(), QString("DKP: "));
    QCOMPARE(form_->lbFirma->text(),
             QString::fromUtf8("Údaje o vlastníkovi sa nepodarilo načítať."));
    QCOMPARE(form_->lbICO->text(), QString("port open error"));
    QCOMPARE(form_->gbVlastnik->title(), QString::fromUtf8("Vlastník"));
  }

  void existingFiscalMemoryQuestion() {
    for (auto answer : {QMessageBox::Yes, QMessageBox::No}) {
      openForm();
      QVERIFY(writeFile(path("eprom.bin"), "x"));
      op_.answer = answer;
      form_->FormShow();
      QCOMPARE(op_.messages.size(), 1);
      QVERIFY(op_.messages[0].text.startsWith(
          QString::fromUtf8("V adresáry sa nachádza stiahnutá fiskálna pamäť zo dňa ")));
      QVERIFY(op_.messages[0].text.endsWith(QString::fromUtf8("\r\nChcete ju používať?")));
      if (answer == QMessageBox::Yes) {
        QCOMPARE(form_->pbeprom->value(), 2050);
        QVERIFY(form_->lbeprom->text().startsWith(
            QString::fromUtf8("Obsah súboru FP úspešne načítaný. Súbor FP zo dňa ")));
      } else {
        QCOMPARE(form_->pbeprom->value(), 0);
        QCOMPARE(form_->lbeprom->text(), QString());
      }
      cleanup();
    }
  }

  void journalList() {
    openForm();
    form_->Button2Click();
    QCOMPARE(form_->ListBoxEJ->count(), 3);
    QCOMPARE(form_->ListBoxEJ->item(1)->text(), QString("0123456789012345-0002.ej > 2012.04.17 "));
    QCOMPARE(form_->ListBoxEJ->currentRow(), 0);
    QCOMPARE(form_->lbEJpocet->text(), QString::fromUtf8("Počet fiskálnych súborov: 3"));
    QCOMPARE(form_->lbEJpopis->text(), QString::fromUtf8("Súbor KZ: 0123456789012345-0001.ej "));
    QVERIFY(form_->btIntegritaEJ->isEnabled());
    QVERIFY(op_.messages.isEmpty());

    // The downloader's error lines, for a refused entry or a listing cut short, are no items.
    QVERIFY(writeFile(path("canned.list"), QByteArray("Dirlist error: illegal file name\n") +
                                               kListing + "Dirlist error: listing does not end\n"));
    form_->Button2Click();
    QCOMPARE(form_->ListBoxEJ->count(), 3);
    QCOMPARE(form_->ListBoxEJ->item(0)->text().left(27), QString("0123456789012345-0001.ej > "));

    // An empty listing says so; pressing "Overenie pravosti" then asks for a selection.
    QVERIFY(writeFile(path("canned.list"), ""));
    QVERIFY(writeFile(path("eprom.bin"), "x"));
    form_->Button2Click();
    QCOMPARE(form_->ListBoxEJ->count(), 0);
    QCOMPARE(form_->lbEJpocet->text(), QString::fromUtf8("Počet fiskálnych súborov: 0"));
    QCOMPARE(op_.messages.size(), 1);
    form_->btIntegritaEJClick();
    QCOMPARE(op_.messages.size(), 2);
    QVERIFY(op_.messages[1].text.contains(QString::fromUtf8("Nie je vybraný žiadny súbor KZ")));
  }

  void listingLeftByAnEarlierRunIsNotReadAgain() {
    openForm({{"download", kCannotStart}});
    QVERIFY(writeFile(path("ejlist"), kListing));
    form_->Button2Click();
    QCOMPARE(form_->ListBoxEJ->count(), 0);
    QVERIFY(!QFile::exists(path("ejlist")));
    QVERIFY(op_.texts().join("|").contains(QString::fromUtf8("nepodarilo spustiť")));
    QVERIFY(op_.texts().join("|").contains(QString::fromUtf8("nepodarilo načítať")));
  }

  void verificationWithoutFiscalMemory() {
    openForm();
    form_->Button2Click();
    form_->btIntegritaEJClick();
    QCOMPARE(op_.texts(),
             QStringList{QString::fromUtf8("Fiskálna pamäť nebola stiahnutá. Pred testom overenia "
                                           "pravosti je potrebné ju stiahnúť.")});
    QCOMPARE(op_.messages[0].icon, QMessageBox::Information);
    QVERIFY(!QFile::exists(path("0123456789012345-0001.ej")));
    QVERIFY(!form_->btOpisblokov->isEnabled());
  }

  void verificationPassedAndFailedMarks() {
    openForm();
    QVERIFY(writeFile(path("eprom.bin"), "x"));
    QSignalSpy shown(form_.get(), &TForm1::formShown);
    form_->show();
    QVERIFY(shown.wait());  // the owner panel is read once the window shows
    op_.messages.clear();
    form_->cbLogClick();
    form_->Button2Click();

    canned(kChainValid, report("=AbCd", "Everything is OK\n"));
    form_->btIntegritaEJClick();
    QCOMPARE(op_.texts().join("|"), QString());
    QCOMPARE(form_->SignatureState, 1);
    QCOMPARE(form_->CrossCheckState, 1);
    QCOMPARE(form_->resultValue(1), QString(" 2012.04.16 13:39:25"));
    QCOMPARE(form_->resultValue(3), QString(" 0011223344556677"));
    QCOMPARE(form_->resultValue(8), QString(" =AbCd"));
    QCOMPARE(form_->resultValue(10), QString(" 1"));
    QVERIFY(form_->idigi_ok->isVisibleTo(form_.get()));
    QVERIFY(!form_->idigi_nok->isVisibleTo(form_.get()));
    QVERIFY(form_->ieprom_ok->isVisibleTo(form_.get()));
    QVERIFY(form_->btOpisblokov->isEnabled());
    QCOMPARE(form_->lbEJpopis->text(), QString::fromUtf8("Súbor KZ: 0123456789012345-0001.ej "));
    QImage grid = gridImage();
    QVERIFY(countWhere(grid, markArea(2), isGreen) > 20);
    QVERIFY(countWhere(grid, markArea(11), isGreen) > 20);
    QCOMPARE(countWhere(grid, textArea(8), isRed), 0);

    // Second run on the same item, now the file was changed: row 8 keeps the first run's
    // value, and "nedôveryhodný" is drawn over it in red.
    canned(kChainInvalid,
           report("(untrustworthy)", "          error: ej.content changed\nChecking failed\n"));
    form_->btIntegritaEJClick();
    QCOMPARE(form_->SignatureState, 0);
    QCOMPARE(form_->CrossCheckState, 0);
    QCOMPARE(form_->resultValue(8), QString(" =AbCd"));
    QVERIFY(form_->idigi_nok->isVisibleTo(form_.get()));
    QVERIFY(!form_->idigi_ok->isVisibleTo(form_.get()));
    QVERIFY(form_->ieprom_nok->isVisibleTo(form_.get()));
    grid = gridImage();
    QVERIFY(countWhere(grid, markArea(2), isRed) > 20);
    QVERIFY(countWhere(grid, markArea(11), isRed) > 20);
    QVERIFY(countWhere(grid, textArea(8), isRed) > 10);

    // A list click empties rows 1 to 10 and hides every mark; the verdicts stay.
    form_->ListBoxEJ->setCurrentRow(1);
    QVERIFY(form_->ResultsCleared);
    QVERIFY(!form_->btOpisblokov->isEnabled());
    for (int row = 1; row <= 10; ++row) QCOMPARE(form_->resultValue(row), QString());
    QCOMPARE(form_->ValueListEditor1->item(0, 0)->text(),
             QString::fromUtf8("Dátum a čas vytvorenia súboru"));
    for (QLabel* l : {form_->idigi_ok, form_->idigi_nok, form_->ieprom_ok, form_->ieprom_nok})
      QVERIFY(!l->isVisibleTo(form_.get()));
    QCOMPARE(form_->CrossCheckState, 0);
    grid = gridImage();
    QCOMPARE(countWhere(grid, markArea(2), isRed), 0);
    QCOMPARE(countWhere(grid, textArea(8), isRed), 0);
    QCOMPARE(form_->lbEJpopis->text(), QString::fromUtf8("Súbor KZ: 0123456789012345-0002.ej "));

    // Verified after the click, an untrustworthy file leaves row 8 empty under the red text.
    form_->btIntegritaEJClick();
    QCOMPARE(form_->resultValue(8), QString());
    QVERIFY(countWhere(gridImage(), textArea(8), isRed) > 10);
  }

  void verificationWithoutVerdictShowsNoOldMark() {
    openForm();
    QVERIFY(writeFile(path("eprom.bin"), "x"));
    form_->Button2Click();
    canned(kChainValid, report("=AbCd", "Everything is OK\n"));
    form_->btIntegritaEJClick();
    QCOMPARE(form_->SignatureState, 1);
    QCOMPARE(form_->CrossCheckState, 1);

    // The tools stop before their verdicts: the previous pass must not be drawn again.
    canned("0123456789012345-0001.ej\n", "     prom.keyID: 0011223344556677\n");
    form_->btIntegritaEJClick();
    QCOMPARE(form_->SignatureState, -1);
    QCOMPARE(form_->CrossCheckState, -1);
    for (QLabel* l : {form_->idigi_ok, form_->idigi_nok, form_->ieprom_ok, form_->ieprom_nok})
      QVERIFY(!l->isVisibleTo(form_.get()));
    QCOMPARE(op_.messages.size(), 1);
    QVERIFY(op_.messages[0].text.contains("brenna.lua"));
    QVERIFY(op_.messages[0].text.contains("varnel-sk"));

    // No output file at all (a checker that cannot start) is reported the same way.
    openForm({{"varnel-sk", kCannotStart}});
    form_->Button2Click();
    canned(kChainValid, "");
    form_->btIntegritaEJClick();
    QCOMPARE(form_->SignatureState, 1);
    QCOMPARE(form_->CrossCheckState, -1);
    QVERIFY(!QFile::exists(path("varnelvseprom")));
    QVERIFY(op_.texts().last().contains("varnel-sk"));
  }

  void verificationOfAJournalThatCannotBeDownloaded() {
    openForm();
    QVERIFY(writeFile(path("eprom.bin"), "x"));
    form_->Button2Click();
    // A copy from an earlier run must not be verified in place of the download.
    QVERIFY(writeFile(path("0123456789012345-0001.ej"), kJournal));
    QFile::remove(path("canned.journal"));
    canned(kChainValid, report("=AbCd", "Everything is OK\n"));
    form_->btIntegritaEJClick();
    QCOMPARE(op_.messages.size(), 1);
    QVERIFY(op_.messages[0].text.contains(QString::fromUtf8("sa nepodarilo stiahnuť")));
    QCOMPARE(form_->SignatureState, -1);
    QVERIFY(!QFile::exists(path("varnel1")));
    QVERIFY(!form_->btOpisblokov->isEnabled());
  }

  void journalNameFromThePrinterCannotLeaveTheDirectory() {
    openForm();
    QVERIFY(writeFile(path("eprom.bin"), "x"));
    QVERIFY(writeFile(path("canned.list"), "2012.04.16 13:39:25 1 ../outside-0001.ej\n"));
    form_->Button2Click();
    form_->btIntegritaEJClick();
    QCOMPARE(op_.messages.size(), 1);
    QVERIFY(op_.messages[0].text.contains(QString::fromUtf8("nie je platný")));
    QVERIFY(!QFile::exists(path("varnel1")));
  }

  void keyTypedInTheList() {
    openForm();
    form_->Button2Click();
    form_->btOpisblokov->setEnabled(true);
    form_->ListBoxEJKeyPress(QChar('x'));
    QVERIFY(!form_->btOpisblokov->isEnabled());
    QCOMPARE(form_->lbEJpopis->text(),
             QString::fromUtf8("Fiskálny súbor: 0123456789012345-0001.ej "));
  }

  void fiscalMemoryDownload() {
    openForm();
    form_->Button1Click();
    QCOMPARE(readAll(path("eprom.bin")), QByteArray(4096, '\x5a'));
    QCOMPARE(form_->lbeprom->text(), QString::fromUtf8("EPROM úspešne stiahuntá."));
    QCOMPARE(form_->pbeprom->value(), 2050);
    QVERIFY(form_->Button1->isEnabled());

    // A downloader that cannot start: its message, a full gauge, the button back.
    openForm({{"download", kCannotStart}});
    form_->Button1Click();
    QCOMPARE(form_->lbeprom->text(),
             QString::fromUtf8("Error: Cannot start selected DOS application!"));
    QCOMPARE(form_->pbeprom->value(), 2050);
    QVERIFY(form_->Button1->isEnabled());

    // A downloader that fails is no success: its last words are shown instead.
    openForm({{"download", "#!/bin/sh\necho 'port open error'\nexit 1\n"}});
    form_->Button1Click();
    QVERIFY(form_->lbeprom->text().contains("port open error"));
    QVERIFY(!form_->lbeprom->text().contains(QString::fromUtf8("úspešne")));
    QVERIFY(form_->pbeprom->value() < 2050);
    QVERIFY(form_->Button1->isEnabled());
  }

  void gaugeStepsPerPieceAndClipsAtItsMaximum() {
    // Three pieces of output, each one step of the gauge; the end fills it.
    openForm({{"download",
               "#!/bin/sh\ni=0\nwhile [ $i -lt 3 ]; do printf 'piece %d\\r' $i; i=$((i+1)); "
               "sleep 0.05; done\n"}});
    QList<int> values;
    connect(form_->pbeprom, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
    form_->Button1Click();
    QVERIFY(values.contains(1));
    QCOMPARE(values.last(), 2050);
  }

  void viewerShowsDocumentsAndFindsThem() {
    openForm();
    QVERIFY(writeFile(path("0123456789012345-0001.ej"), kJournal));
    TForm2 viewer(dir_.path(), "0123456789012345-0001.ej", form_.get());
    QVERIFY(viewer.loaded());
    QCOMPARE(viewer.windowTitle(), QString("0123456789012345-0001.ej"));
    const QString shown = viewer.Memo1->toPlainText();
    QCOMPARE(shown, QString::fromUtf8("- --------------------------------------------\n"
                                      "Doklad 001-011-000001\n"
                                      "Čaj 1,00\n"
                                      "                       DKP: 0123456789012345\n"
                                      "Doklad 001-011-000003\n"
                                      "Suma 3,00\n"
                                      "\n"
                                      "0123456789012345"));
    QVERIFY(QFile::exists(path("0123456789012345-0001.ej.x")));
    QVERIFY(QFile::exists(path("0123456789012345-0001.ej.xx")));
    QVERIFY(viewer.Memo1->isReadOnly());
    QCOMPARE(viewer.Memo1->font().family(), QString("Courier New"));

    viewer.show();
    QVERIFY(QTest::qWaitForWindowExposed(&viewer));
    QCOMPARE(QApplication::focusWidget(), viewer.edHladaj);
    QTest::keyClicks(viewer.edHladaj, "001-011-00000");
    QTest::keyClick(viewer.edHladaj, Qt::Key_Return);
    QVERIFY(viewer.isVisible());  // Enter searches, it does not close the viewer
    QCOMPARE(viewer.Memo1->textCursor().blockNumber(), 4);  // the last of two matches
    QCOMPARE(viewer.Memo1->textCursor().positionInBlock(), 0);
    QCOMPARE(viewer.memoBackground(), QColor(0xCD, 0xFF, 0xAE));
    QVERIFY(viewer.pError->isHidden());

    // The key block's content is not searched.
    viewer.edHladaj->clear();
    QTest::keyClicks(viewer.edHladaj, "001-011-000009");
    QCOMPARE(viewer.memoBackground(), QColor(Qt::white));  // editing resets the colour
    viewer.Button1Click();
    QVERIFY(!viewer.pError->isHidden());
    QCOMPARE(viewer.Label3->text(), QString::fromUtf8("Hľadaný doklad nenájdený"));
    QCOMPARE(viewer.memoBackground(), QColor(0xFF, 0xBF, 0xBF));
    QCOMPARE(QApplication::focusWidget(), viewer.btOK);
    QTest::mouseClick(viewer.btOK, Qt::LeftButton);
    QVERIFY(viewer.pError->isHidden());
    QCOMPARE(QApplication::focusWidget(), viewer.edHladaj);

    // An empty search text finds nothing.
    viewer.edHladaj->clear();
    viewer.Button1Click();
    QVERIFY(!viewer.pError->isHidden());
    viewer.Memo1Enter();
    QCOMPARE(viewer.memoBackground(), QColor(Qt::white));
  }

  void viewerShowsNothingOfAFileThatIsNoJournal_data() {
    QTest::addColumn<QByteArray>("file");
    // A copy of the clear-signed part with one document line changed.
    QByteArray edited = kJournal.mid(kJournal.indexOf("-----BEGIN PGP SIGNED MESSAGE-----"));
    edited.replace("Suma 3,00", "Suma 999,00");
    QTest::newRow("second message after the closing line") << kJournal + edited;
    QTest::newRow("edited journal before the genuine one")
        << kJournal.left(kJournal.indexOf("-----BEGIN PGP SIGNED")) + edited + kJournal;
    QTest::newRow("text after the closing line") << kJournal + "Suma 999,00\r\n";
    QTest::newRow("text before the header") << "Suma 999,00\r\n" + kJournal;
    QByteArray unsigned_ = kJournal.left(kJournal.indexOf("\r\n-----BEGIN PGP SIGNATURE"));
    QTest::newRow("no signature") << unsigned_ + "\r\n";
    QTest::newRow("fewer than nine lines") << kJournal.left(kJournal.indexOf("@TIA"));
  }

  void viewerShowsNothingOfAFileThatIsNoJournal() {
    QFETCH(QByteArray, file);
    openForm();
    QVERIFY(writeFile(path("0123456789012345-0001.ej"), file));
    TForm2 viewer(dir_.path(), "0123456789012345-0001.ej", form_.get());
    QVERIFY(viewer.loaded());
    QCOMPARE(viewer.Memo1->toPlainText(),
             QString::fromUtf8("Súbor nemá tvar kontrolného záznamu."));
    QCOMPARE(readAll(path("0123456789012345-0001.ej.xx")), QByteArray());
    viewer.edHladaj->setText("Suma");
    viewer.Button1Click();
    QVERIFY(!viewer.pError->isHidden());
  }

  void viewerOfAMissingJournal() {
    openForm();
    form_->Button2Click();
    form_->btOpisblokovClick();  // no verification has downloaded the file
    QCOMPARE(op_.messages.size(), 1);
    QVERIFY(op_.messages[0].text.contains(QString::fromUtf8("nenachádza")));
  }

  void viewerOpensBesideTheMainWindow() {
    openForm();
    form_->Button2Click();
    QVERIFY(writeFile(path("0123456789012345-0001.ej"), kJournal));
    form_->show();
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
    QRect viewerGeometry;
    int viewerHeight = 0;
    QPoint mainWhileOpen;
    QTimer::singleShot(0, this, [&] {
      auto* viewer = qobject_cast<TForm2*>(QApplication::activeModalWidget());
      if (!viewer) return;
      viewerGeometry = viewer->frameGeometry();
      viewerHeight = viewer->height();
      mainWhileOpen = form_->pos();
      viewer->close();
    });
    form_->btOpisblokovClick();
    QVERIFY(viewerGeometry.isValid());
    QCOMPARE(viewerGeometry.left(), mainWhileOpen.x() + form_->frameGeometry().width());
    QCOMPARE(viewerHeight, form_->height());
    const QRect screen = form_->screen()->geometry();
    QCOMPARE(form_->x(), screen.width() / 2 - form_->frameGeometry().width() / 2);
  }

  void closeRemovesToolsAndJournalsKeepsFiscalMemory() {
    openForm();
    form_->Button2Click();
    QVERIFY(writeFile(path("eprom.bin"), "keep"));
    for (const char* name :
         {"0123456789012345-0001.ej", "0123456789012345-0001.ej.x", "0123456789012345-0001.ej.xx",
          "a.ejb", "varnel1", "varnelvseprom", "firma"})
      QVERIFY(writeFile(path(name), "x"));
    QVERIFY(QDir().mkpath(path("sub")));
    QVERIFY(writeFile(path("sub/kept.ej"), "x"));
    QVERIFY(form_->close());
    form_.reset();
    QStringList left = QDir(dir_.path()).entryList(QDir::Files | QDir::NoDotAndDotDot);
    left.sort();
    // The stand-ins' canned answers are no tools of the window; they stay.
    QCOMPARE(left, QStringList(
                       {"canned.eprom", "canned.journal", "canned.list", "eprom.bin", "fakelua"}));
    QVERIFY(QFile::exists(path("sub/kept.ej")));
  }
};

QTEST_MAIN(WindowTest)
#include "window_test.moc"
