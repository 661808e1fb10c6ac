// Drives the real main window through its day's work against a running gateway and saves
// what the operator sees: kestrin_shots PROGRAM_DIR OUT_DIR TAMPERED_NUMBER
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>

#include "frontend/auditwindow.h"
#include "frontend/document_viewer.h"
#include "frontend/main_window.h"
#include "frontend/startup.h"

namespace {

QString outDir;
int failures = 0;

// Pending events are handled first, so that the grab shows the state after the last click. A
// picture that cannot be written is counted and the run goes on.
void save(QWidget* w, const char* name) {
  QApplication::processEvents();
  const QString file = outDir + "/" + name;
  if (!w->grab().save(file)) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    ++failures;
    return;
  }
  std::printf("%s\n", qPrintable(file));
}

// The first row whose text contains `needle`, or -1 when no row does.
int rowOf(QListWidget* list, const QString& needle) {
  for (int i = 0; i < list->count(); ++i)
    if (list->item(i)->text().contains(needle)) return i;
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  if (argc != 4) {
    std::fprintf(stderr, "usage: kestrin_shots PROGRAM_DIR OUT_DIR TAMPERED_NUMBER\n");
    return 1;
  }
  app.setStyle(QStyleFactory::create("Fusion"));
  kestrin::installFontSubstitutes();
  outDir = QString::fromLocal8Bit(argv[2]);
  QDir().mkpath(outDir);
  // Padded to four digits as in the journal names: "3" becomes "-0003.ej".
  const QString tampered = QString("-%1.ej").arg(QString::fromLocal8Bit(argv[3]), 4, QChar('0'));

  kestrin::Environment env;
  env.programDir = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
  env.luaProgram = kestrin::findLua51();
  // Answers the save dialog without showing one; the suggested name is ignored.
  env.saveFileName = [](QWidget*, const QString&, const QString&, const QString&) {
    return outDir + "/audit-report.pdf";
  };
  env.message = [](QWidget*, QMessageBox::Icon, const QString& text,
                   QMessageBox::StandardButtons buttons) {
    std::fprintf(stderr, "message: %s\n", qPrintable(text));
    // A question that offers Yes gets Yes, everything else Ok, so no message box waits for a
    // person.
    return buttons.testFlag(QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
  };

  TForm1 form(env);
  // The spy has to exist before show(), or an early formShown would be missed.
  QSignalSpy shown(&form, &TForm1::formShown);
  form.show();
  if (!shown.wait(120000)) return 2;
  form.Button1Click();
  form.Button2Click();
  save(&form, "1-main-list.png");

  const int tamperedRow = rowOf(form.ListBoxEJ, tampered);
  // Any row but the tampered one: tampered row 0 gives 1; tampered row 2, or -1 for not listed,
  // gives 0.
  const int validRow = tamperedRow == 0 ? 1 : 0;
  form.ListBoxEJ->setCurrentRow(validRow);
  form.btIntegritaEJClick();
  save(&form, "2-verified-valid.png");
  form.cbLog->click();
  save(&form, "3-verified-valid-log.png");
  // The second click puts the check box back, so the next picture starts without the log.
  form.cbLog->click();

  if (tamperedRow >= 0) {
    form.ListBoxEJ->setCurrentRow(tamperedRow);
    form.btIntegritaEJClick();
    save(&form, "4-verified-tampered.png");
    form.cbLog->click();
    save(&form, "5-verified-tampered-log.png");
    form.cbLog->click();
  }

  // The viewer beside the main window, as "Fiskálne doklady" places it.
  form.ListBoxEJ->setCurrentRow(validRow);
  form.btIntegritaEJClick();
  // The list text starts with the file name, followed by a space.
  const QString fileName = form.ListBoxEJ->currentItem()->text().section(' ', 0, 0);
  TForm2 viewer(env.programDir, fileName, &form);
  const QRect screen = form.screen()->geometry();
  // Centres the pair as one block. On a 1920 wide screen with a window of 800 and a viewer of 400,
  // the window goes to 960 - 600 = 360 and the viewer to 1160.
  form.move(screen.width() / 2 - (form.frameGeometry().width() + viewer.width()) / 2, form.y());
  viewer.setFixedHeight(form.height());
  viewer.move(form.x() + form.frameGeometry().width(), form.y());
  viewer.show();
  const QRegularExpression number("\\d{3}-\\d{3}-\\d{6}");
  const QRegularExpressionMatch m = number.match(viewer.Memo1->toPlainText());
  viewer.edHladaj->setText(m.hasMatch() ? m.captured(0) : QString("001-001-000001"));
  viewer.Button1Click();
  save(&viewer, "6-viewer-search.png");
  if (QScreen* s = form.screen()) {
    QApplication::processEvents();
    s->grabWindow(0).save(outDir + "/7-screen.png");
  }
  viewer.edHladaj->setText("999-999-999999");
  viewer.Button1Click();
  save(&viewer, "8-viewer-not-found.png");
  viewer.close();

  // The audit of every journal: its results window, and its report saved as PDF (the
  // script renders the first page).
  form.AuditAllClick();
  if (kestrin::AuditResults* results = form.auditResults()) {
    results->move(form.x() + 40, form.y() + 60);
    // A selected row would be drawn in the highlight colour instead of its own.
    results->tbRows->clearSelection();
    save(results, "9-audit-results.png");
    results->saveReport(QStringLiteral("pdf"));
    results->close();
  } else {
    std::fprintf(stderr, "the audit showed no results\n");
    ++failures;
  }
  form.close();
  // Exit codes: 0 when nothing was counted as failed, 1 for wrong arguments, 2 when the window did
  // not report itself shown within two minutes, 3 for a counted failure.
  return failures == 0 ? 0 : 3;
}
