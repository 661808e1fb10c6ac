// Runs one tool as a child process of the window program and waits for it while the
// window goes on painting and answering.
#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

#include "frontend/deploy.h"

namespace kestrin {

// ToolChanged: nothing was started, a deployed tool is no longer as written (lastError()
// names it).
enum class RunResult { Finished, FailedToStart, Crashed, ToolChanged };

class ToolRunner : public QObject {
  Q_OBJECT
 public:
  // Every child runs in `workDir`, where its tools, inputs and outputs live.
  explicit ToolRunner(QString workDir, QObject* parent = nullptr);

  // The tools every run relies on (a tool starts others, loads libraries and modules): before
  // each start all of them must still be as written, or the run is refused.
  void setDeployedTools(std::vector<WrittenTool> tools) { tools_ = std::move(tools); }

  // Runs `program` with `args` (no shell: an argument is never read as a command) and its
  // standard output in `outputFile` of the work directory; an empty name discards it.
  // The output file is removed first, so that an earlier run's file is never taken for
  // this run's result. Standard error goes to `errorFile` likewise, or is discarded.
  // Returns when the child has ended.
  RunResult runToFile(const QString& program, const QStringList& args, const QString& outputFile,
                      const QString& errorFile = QString());

  // Runs `program` with `args`, handing every piece of standard output to `onPiece` as it
  // arrives. Returns when the child has ended.
  RunResult runCaptured(const QString& program, const QStringList& args,
                        const std::function<void(const QByteArray&)>& onPiece);

  QString lastError() const { return lastError_; }
  int lastExitCode() const { return lastExitCode_; }
  const QString& workDir() const { return workDir_; }

 private:
  RunResult waitFor(QProcess* proc);
  bool toolsAsWritten();

  QString workDir_;
  std::vector<WrittenTool> tools_;
  QString lastError_;
  int lastExitCode_ = 0;
};

}  // namespace kestrin
