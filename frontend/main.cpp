// kestrin: the operator's window for verifying a printer's control records.
#include <QApplication>
#include <QMessageBox>
#include <QStyleFactory>
#include <cstdio>
#include <cstring>

#include "frontend/closesignals.h"
#include "frontend/environment.h"
#include "frontend/main_window.h"
#include "frontend/startup.h"
#include "frontend/workdir.h"
#include "platform/proclist.h"
#include "vamor_version.h"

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
  // Answered before any window or check, so that it works without a display or a gateway.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("kestrin (vamor) %s\n", VAMOR_VERSION);
    return 0;
  }
  QApplication app(argc, argv);
  QApplication::setApplicationVersion(QStringLiteral(VAMOR_VERSION));
  app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
  kestrin::installFontSubstitutes();

  // An installed kestrin cannot, and must not, write to its own directory: it works in a
  // directory of the user's own, and the start-up checks look at that one.
  const QString programDir = QCoreApplication::applicationDirPath();
  const bool portable = kestrin::worksInProgramDirectory(programDir);
  const QString workDir = portable ? programDir : kestrin::perUserDirectory();
  const QString argv0 = argc > 0 ? QString::fromLocal8Bit(argv[0]) : QString();
  const QString refusal =
      kestrin::startupRefusal(argv0, kestrin::nearestExistingDirectory(workDir), {&processRunning});
  if (!refusal.isEmpty()) return refuse(refusal);
  if (!portable) {
    const QString unusable = kestrin::preparePerUserDirectory(workDir);
    if (!unusable.isEmpty()) return refuse(unusable);
  }

  kestrin::Environment env;
  env.programDir = workDir;
  env.luaProgram = kestrin::findLua51();
  const QString missing =
      kestrin::missingDependencies(kestrin::gpgRuns(), !env.luaProgram.isEmpty());
  if (!missing.isEmpty()) return refuse(missing);

  QApplication::setApplicationDisplayName(QString::fromUtf8(kestrin::kAppTitle));
  TForm1 form(env);
  form.show();
  kestrin::closeOnStopSignals(&form);
  return app.exec();
}
