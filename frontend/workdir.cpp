/*
 * Chooses and prepares the directory kestrin works in. worksInProgramDirectory decides whether the
 * program's own directory will do; otherwise perUserDirectory names one, and
 * preparePerUserDirectory must succeed on it before anything is stored there. Failures come back
 * as text for the operator, with the system's reason where there is one.
 */
#include "frontend/workdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>

#ifndef KESTRIN_INSTALLED_TOOLDIR
#error "KESTRIN_INSTALLED_TOOLDIR: the tool directory relative to the command directory"
#endif

namespace kestrin {
namespace {

QString message(const QString& dir, const QString& reason) {
  return QString::fromUtf8("Pracovný adresár %1 sa nedá použiť: %2.").arg(dir, reason);
}

}  // namespace

QString installedToolDirectory(const QString& programDir) {
  return QDir::cleanPath(programDir + QLatin1Char('/') +
                         QString::fromUtf8(KESTRIN_INSTALLED_TOOLDIR));
}

bool worksInProgramDirectory(const QString& programDir) {
  // Creating or deleting entries in a directory takes both write and search permission.
  if (::access(QFile::encodeName(programDir).constData(), W_OK | X_OK) != 0) return false;
  return !QFileInfo(installedToolDirectory(programDir)).isDir();
}

QString perUserDirectory() {
  QString base = QString::fromLocal8Bit(qgetenv("XDG_DATA_HOME"));
  if (!QDir::isAbsolutePath(base)) base = QDir::homePath() + QStringLiteral("/.local/share");
  return QDir::cleanPath(base + QStringLiteral("/kestrin"));
}

QString nearestExistingDirectory(const QString& dir) {
  // With only /home/u present, /home/u/.local/share/kestrin gives /home/u; the root ends the climb
  // in any case.
  QString d = QDir::cleanPath(dir);
  while (!QFileInfo(d).isDir() && d != QDir::rootPath()) d = QFileInfo(d).path();
  return d;
}

QString preparePerUserDirectory(const QString& dir) {
  const QString clean = QDir::cleanPath(dir);
  // Parents made 0700 when missing, as XDG directories are meant to be private to the user.
  const QStringList parts = clean.split(QLatin1Char('/'), Qt::SkipEmptyParts);
  QString path;
  for (const QString& part : parts) {
    // Each prefix gets its leading slash here, so `dir` must be absolute: "a/b" would be made as
    // "/a/b".
    path += QLatin1Char('/') + part;
    if (::mkdir(QFile::encodeName(path).constData(), 0700) != 0 && errno != EEXIST)
      return message(clean, QString::fromLocal8Bit(std::strerror(errno)));
  }
  // Not through a link, and nobody else's: the tools are run from here.
  struct stat st {};
  const QByteArray native = QFile::encodeName(clean);
  if (::lstat(native.constData(), &st) != 0)
    return message(clean, QString::fromLocal8Bit(std::strerror(errno)));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return message(clean, QString::fromUtf8("nie je to adresár tohto používateľa"));
  // The mask takes in the setuid, setgid and sticky bits, so 02700 is reset too; so is a new
  // directory that the umask left narrower.
  if ((st.st_mode & 07777) != 0700 && ::chmod(native.constData(), 0700) != 0)
    return message(clean, QString::fromLocal8Bit(std::strerror(errno)));
  return {};
}

}  // namespace kestrin
