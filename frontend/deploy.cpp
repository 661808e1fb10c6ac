#include "deploy.h"

#include <QDir>
#include <QFile>
#include <QResource>
#include <QSaveFile>
#include <filesystem>

#include "toolsblob.h"

namespace kestrin {
namespace {

void registerTools() {
  static const bool registered = QResource::registerResource(kestrin_tools_rcc);
  (void)registered;
}

}  // namespace

bool SaveResourceToFile(const QString& resource, const QString& dir, const QString& fileName,
                        bool executable) {
  registerTools();
  QFile in(QStringLiteral(":/tools/") + resource);
  if (!in.open(QIODevice::ReadOnly)) return false;
  // A new file renamed over the old one: a tool still running from it keeps its copy.
  QSaveFile out(dir + QLatin1Char('/') + fileName);
  if (!out.open(QIODevice::WriteOnly)) return false;
  const QByteArray data = in.readAll();
  if (out.write(data) != data.size()) {
    out.cancelWriting();
    return false;
  }
  QFileDevice::Permissions perms = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                   QFileDevice::ReadGroup | QFileDevice::ReadOther;
  if (executable) perms |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  if (!out.setPermissions(perms)) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
}

void DeleteToolFile(const QString& dir, const QString& fileName) {
  QFile::remove(dir + QLatin1Char('/') + fileName);
}

QStringList deployTools(const QString& dir) {
  QStringList failed;
  for (const DeployedFile& f : kDeployTable) {
    const QString name = QString::fromLatin1(f.fileName);
    if (!SaveResourceToFile(name, dir, name, f.executable)) failed << name;
  }
  return failed;
}

void removeToolsAndTemporaries(const QString& dir) {
  for (const DeployedFile& f : kDeployTable) DeleteToolFile(dir, QString::fromLatin1(f.fileName));
  for (const char* name : kTempFiles) DeleteToolFile(dir, QString::fromLatin1(name));
  // Journal files and their converted copies (.ej, .ej.x, .ej.xx, .ej.gz ...).
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::path root(dir.toStdString());
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    if (p.filename().string().find(".ej") == std::string::npos) continue;
    std::error_code sec;
    if (fs::is_directory(fs::symlink_status(p, sec))) continue;
    fs::remove(p, sec);
  }
}

}  // namespace kestrin
