// The tools the window program carries inside itself, written out at start, removed at close.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <array>
#include <vector>

namespace kestrin {

struct DeployedFile {
  const char* fileName;  // also the resource name under ":/tools/"
  bool executable;       // 0555 when set, else 0444 (the loader and Lua only read them)
};

// Written in this order at window creation and deleted in the same order at close.
// GnuPG and Lua 5.1 come from the system and are not carried.
inline constexpr std::array<DeployedFile, 11> kDeployTable = {{
    {"hash.so", false},
    {"libvamorctl.so", false},
    {"quillet.so", false},
    {"download", true},
    {"varnel-sk", true},
    {"ostrel", true},
    {"ostrel-sk", true},
    {"pellin", true},
    {"brenna.lua", false},
    {"vamor-audit", true},
    {"vamor-audit-pdf.so", false},
}};

// Output files of the tool runs, deleted at close after the deployed files.
inline constexpr std::array<const char*, 9> kTempFiles = {
    "varnel1",    "varnelvseprom", "ejlist",     "firma",    "auditstatement",
    "auditerror", "audit.json",    "audit.html", "audit.pdf"};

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
