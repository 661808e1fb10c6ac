/*
 * Decides whether the window program may start and finds the outside programs that verification
 * needs. The two functions that return operator texts use an empty string for "no objection". The
 * searches for Lua and GnuPG do not stop at finding a file: each runs the program through probe()
 * and looks for a known word in what it prints.
 */
#include "frontend/startup.h"

#include <QProcess>
#include <QStandardPaths>

#include "platform/startpath.h"

namespace kestrin {
namespace {

// Runs `program args` briefly and returns what it printed, or nothing if it did not run.
QByteArray probe(const QString& program, const QStringList& args) {
  QProcess p;
  // Lua 5.1 prints its version on standard error, so both channels have to be read as one.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(program, args);
  // Waits up to 5 seconds for the start and 10 for the end. A program that hangs is killed and
  // counts as one that does not run.
  if (!p.waitForStarted(5000) || !p.waitForFinished(10000)) {
    p.kill();
    p.waitForFinished(1000);
    return {};
  }
  if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) return {};
  return p.readAll();
}

}  // namespace

QString startupRefusal(const QString& argv0, const QString& programDir,
                       const StartupChecks& checks) {
  // The network test goes first: when both reasons apply, the operator reads only this one.
  if (platform::isNetworkPath(argv0.toStdString()) ||
      platform::isOnNetworkFileSystem(programDir.toLocal8Bit().constData())) {
    // "Aplikícia" is the message's own spelling, kept byte for byte as the other texts.
    return QString::fromUtf8(
        "Aplikícia musí byť spustená z lokálneho disku, nie zo sieťového úložiska!\r\n"
        "Prekopírujte si aplikáciu na lokálny disk.");
  }
  if (!checks.isProcessRunning("kuv.exe"))
    return QString::fromUtf8("Služba KUV nie je spustená, alebo neexistuje.");
  return {};
}

QString findLua51() {
  for (const char* name : {"lua5.1", "lua"}) {
    const QString path = QStandardPaths::findExecutable(QString::fromLatin1(name));
    if (path.isEmpty()) continue;
    // "lua" may be any version, so the name alone does not decide; a Lua 5.4 found there is passed
    // over.
    if (probe(path, {"-v"}).contains("Lua 5.1")) return path;
  }
  return {};
}

bool gpgRuns() {
  const QString path = QStandardPaths::findExecutable(QStringLiteral("gpg"));
  return !path.isEmpty() && probe(path, {"--version"}).contains("GnuPG");
}

QString missingDependencies(bool haveGpg, bool haveLua) {
  QStringList missing;
  // One line for each missing program: with only Lua absent, the text is the introduction, the Lua
  // line and the closing request.
  if (!haveGpg) missing << QString::fromUtf8("GnuPG (program gpg, balík gnupg)");
  if (!haveLua) missing << QString::fromUtf8("Lua 5.1 (program lua5.1, balík lua5.1)");
  if (missing.isEmpty()) return {};
  return QString::fromUtf8(
             "Overenie pravosti potrebuje programy, ktoré sa v systéme nedajú "
             "spustiť:\n") +
         missing.join(QLatin1Char('\n')) +
         QString::fromUtf8("\nNainštalujte ich a spustite aplikáciu znova.");
}

}  // namespace kestrin
