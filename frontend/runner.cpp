/*
 * Starts one tool in the work directory and holds the caller until it has ended, while a nested
 * event loop keeps the window alive. Both run methods redirect the channels, let toolsAsWritten()
 * decide whether anything starts, and leave the wait to waitFor(). The error text and exit code
 * kept here belong to the latest run, so they must be read before the next one.
 */
#include "frontend/runner.h"

#include <QEventLoop>
#include <QFile>

namespace kestrin {

ToolRunner::ToolRunner(QString workDir, QObject* parent)
    : QObject(parent), workDir_(std::move(workDir)) {}

// Clears the exit code too: a refused run never reaches waitFor() and would otherwise still show
// the code of the run before.
bool ToolRunner::toolsAsWritten() {
  lastError_ = firstChangedTool(workDir_, tools_);
  lastExitCode_ = 0;
  return lastError_.isEmpty();
}

RunResult ToolRunner::waitFor(QProcess* proc) {
  lastError_.clear();
  lastExitCode_ = 0;
  if (!proc->waitForStarted(-1)) {
    lastError_ = proc->errorString();
    return RunResult::FailedToStart;
  }
  // The loop sleeps until the child's end is signalled: no polling while idle.
  if (proc->state() != QProcess::NotRunning) {
    // A child that ended before the connect would not signal again and the loop would never quit,
    // hence the state test around it.
    QEventLoop loop;
    connect(proc, &QProcess::finished, &loop, &QEventLoop::quit);
    loop.exec();
  }
  if (proc->exitStatus() == QProcess::CrashExit) {
    lastError_ = proc->errorString();
    return RunResult::Crashed;
  }
  // Only a normal end sets the code. After FailedToStart or Crashed it stays 0, so look at the
  // RunResult first.
  lastExitCode_ = proc->exitCode();
  return RunResult::Finished;
}

RunResult ToolRunner::runToFile(const QString& program, const QStringList& args,
                                const QString& outputFile, const QString& errorFile) {
  QProcess proc;
  proc.setWorkingDirectory(workDir_);
  proc.setStandardInputFile(QProcess::nullDevice());
  if (errorFile.isEmpty()) {
    proc.setStandardErrorFile(QProcess::nullDevice());
  } else {
    const QString path = workDir_ + QLatin1Char('/') + errorFile;
    QFile::remove(path);
    proc.setStandardErrorFile(path, QIODevice::Truncate);
  }
  if (outputFile.isEmpty()) {
    proc.setStandardOutputFile(QProcess::nullDevice());
  } else {
    const QString path = workDir_ + QLatin1Char('/') + outputFile;
    QFile::remove(path);
    proc.setStandardOutputFile(path, QIODevice::Truncate);
  }
  // The check comes after the removals, so a refused run leaves no earlier output behind either.
  if (!toolsAsWritten()) return RunResult::ToolChanged;
  proc.start(program, args);
  const RunResult r = waitFor(&proc);
  // The redirection creates the file even when the program cannot start; an empty file
  // would read as a tool that ran and printed nothing.
  if (r == RunResult::FailedToStart && !outputFile.isEmpty())
    QFile::remove(workDir_ + QLatin1Char('/') + outputFile);
  return r;
}

RunResult ToolRunner::runCaptured(const QString& program, const QStringList& args,
                                  const std::function<void(const QByteArray&)>& onPiece) {
  QProcess proc;
  proc.setWorkingDirectory(workDir_);
  proc.setStandardInputFile(QProcess::nullDevice());
  proc.setStandardErrorFile(QProcess::nullDevice());
  proc.setReadChannel(QProcess::StandardOutput);
  // Pieces follow the byte count, not line ends: 80000 waiting bytes arrive as 32768, 32768 and
  // 14464.
  connect(&proc, &QProcess::readyReadStandardOutput, this, [&proc, &onPiece] {
    constexpr qint64 kPiece = 32768;
    while (proc.bytesAvailable() > 0) onPiece(proc.read(kPiece));
  });
  if (!toolsAsWritten()) return RunResult::ToolChanged;
  proc.start(program, args);
  return waitFor(&proc);
}

}  // namespace kestrin
