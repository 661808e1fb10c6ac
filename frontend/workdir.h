// Where kestrin keeps its tools, downloads, output files and eprom.bin: its own directory,
// as a portable copy does, or a directory of the user's own when it is installed.
#pragma once

#include <QString>

namespace kestrin {

// The package's tool directory as seen from the program directory of an installed tree.
QString installedToolDirectory(const QString& programDir);

// True when kestrin works in `programDir` itself: it may write there, and the directory is
// not the command directory of an installed tree (root may write to /usr/bin, but the tools
// must not appear on PATH nor be deleted from there).
bool worksInProgramDirectory(const QString& programDir);

// $XDG_DATA_HOME/kestrin, or ~/.local/share/kestrin when XDG_DATA_HOME is unset or relative.
QString perUserDirectory();

// `dir` when it exists, else its nearest existing parent: the start-up checks look at the
// file system the directory is or will be on.
QString nearestExistingDirectory(const QString& dir);

// Makes `dir`, and missing parents, private to this user (0700); an existing `dir` is
// tightened to 0700. Empty on success, else the operator's message.
QString preparePerUserDirectory(const QString& dir);

}  // namespace kestrin
