// The tools the window program carries inside itself, written out at start, removed at close.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <vector>

#include "platform/workdirfiles.h"

namespace kestrin {

using DeployedFile = platform::DeployedFile;
// The window's own names for the lists it deploys and deletes by.
inline constexpr const auto& kDeployTable = platform::kDeployedFiles;
inline constexpr const auto& kTempFiles = platform::kToolOutputFiles;

// A tool as it was written: the printer's downloads land in the same directory, so before
// every run each tool is compared with these bytes.
struct WrittenTool {
  QString name;
  QByteArray bytes;  // for a carried tool, the resource's own memory (not a copy)
};

struct Deployment {
  QStringList failed;  // names that could not be written
  std::vector<WrittenTool> written;
};

// Writes the resource ":/tools/<resource>" into `dir` as `fileName`, read-only, replacing an
// older file (also a read-only one, one that is running, or a symbolic link: the link itself
// is replaced, never followed). False when the resource is absent or the file cannot be
// written.
bool SaveResourceToFile(const QString& resource, const QString& dir, const QString& fileName,
                        bool executable);

// Deletes `fileName` in `dir`; a file that is missing or cannot be deleted is passed over.
void DeleteToolFile(const QString& dir, const QString& fileName);

// Writes every row of the table into `dir`. A name found in `standIns` is written with
// those bytes in place of the carried tool (tests run stand-ins this way).
Deployment deployTools(const QString& dir, const QHash<QString, QByteArray>& standIns = {});

// The name of the first tool that is no longer a regular file of `dir` (a symbolic link is
// not) holding exactly the bytes written; empty when every one is as written.
QString firstChangedTool(const QString& dir, const std::vector<WrittenTool>& tools);

// Deletes the deployed and temporary files, then every file of `dir` (not of its
// sub-directories) whose name contains ".ej". eprom.bin stays.
void removeToolsAndTemporaries(const QString& dir);

}  // namespace kestrin
