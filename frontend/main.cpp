// kestrin: the operator's window for verifying a printer's control records.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>

#include "Unit1.h"
#include "environment.h"
#include "proclist.h"
#include "startup.h"

namespace {

bool processRunning(const char* name) {
  return platform::isProcessRunning(name);
}

int refuse(const QString& text) {
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(kestrin::kAppTitle), text,
                  QMessageBox::Ok);
  box.exec();
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  kestrin::installFontSubstitutes();

  const QString programDir = QCoreApplication::applicationDirPath();
  const QString argv0 = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
  const QString refusal = kestrin::startupRefusal(argv0, programDir, {&processRunning});
  if (!refusal.isEmpty()) return refuse(refusal);

  kestrin::Environment env;
  env.programDir = programDir;
  env.luaProgram = kestrin::findLua51();
  const QString missing =
      kestrin::missingDependencies(kestrin::gpgRuns(), !env.luaProgram.isEmpty());
  if (!missing.isEmpty()) return refuse(missing);

  QApplication::setApplicationDisplayName(QString::fromUtf8(kestrin::kAppTitle));
  TForm1 form(env);
  form.show();
  return app.exec();
}
