// Runs one tool as a child process of the window program and waits for it while the
// window goes on painting and answering.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>

namespace kestrin {

enum class RunResult { Finished, FailedToStart, Crashed };

class ToolRunner : public QObject {
  Q_OBJECT
 public:
  // Every child runs in `workDir`, where its tools, inputs and outputs live.
  explicit ToolRunner(QString workDir, QObject* parent = nullptr);

  // Runs `program` with `args` (no shell: an argument is never read as a command) and its
  // standard output in `outputFile` of the work directory; an empty name discards it.
  // The output file is removed first, so that an earlier run's file is never taken for
  // this run's result. Returns when the child has ended.
  RunResult runToFile(const QString& program, const QStringList& args, const QString& outputFile);

  // Runs `program` with `args`, handing every piece of standard output to `onPiece` as it
  // arrives. Returns when the child has ended.
  RunResult runCaptured(const QString& program, const QStringList& args,
                        const std::function<void(const QByteArray&)>& onPiece);

  QString lastError() const { return lastError_; }
  int lastExitCode() const { return lastExitCode_; }
  const QString& workDir() const { return workDir_; }

 private:
  RunResult waitFor(QProcess* proc);

  QString workDir_;
  QString lastError_;
  int lastExitCode_ = 0;
};

}  // namespace kestrin
