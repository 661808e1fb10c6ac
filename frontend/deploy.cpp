#include "frontend/deploy.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QResource>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "frontend/toolsblob.h"
#include "platform/process.h"

namespace kestrin {
namespace {

// The blob is registered on first use for the rest of the program, and unregistered at its
// end so that Qt's record of it does not outlive the program's own cleanup.
struct ToolsRegistration {
  ToolsRegistration() { QResource::registerResource(kestrin_tools_rcc); }
  ~ToolsRegistration() { QResource::unregisterResource(kestrin_tools_rcc); }
};

void registerTools() {
  static const ToolsRegistration registration;
}

// The carried bytes of a tool; a null array when the build did not pack it.
QByteArray resourceBytes(const QString& resource) {
  registerTools();
  const QResource r(QStringLiteral(":/tools/") + resource);
  if (!r.isValid() || !r.data()) return {};
  if (r.compressionAlgorithm() != QResource::NoCompression) return r.uncompressedData();
  // The blob stays registered for the life of the program.
  return QByteArray::fromRawData(reinterpret_cast<const char*>(r.data()), r.size());
}

// A new file renamed over the old entry: no write permission on the old file is needed, a
// tool still running from it keeps its copy, and a link in its place is replaced, not
// followed.
bool writeReadOnly(const QString& dir, const QString& fileName, const QByteArray& data,
                   bool executable) {
  QTemporaryFile tmp(dir + QLatin1Char('/') + fileName + QStringLiteral(".XXXXXX"));
  if (!tmp.open()) return false;
  if (tmp.write(data) != data.size() || !tmp.flush()) return false;
  QFileDevice::Permissions perms =
      QFileDevice::ReadOwner | QFileDevice::ReadGroup | QFileDevice::ReadOther;
  if (executable) perms |= QFileDevice::ExeOwner | QFileDevice::ExeGroup | QFileDevice::ExeOther;
  if (!tmp.setPermissions(perms)) return false;
  // Closed before it can be started: a program open for writing cannot be executed.
  tmp.close();
  std::error_code ec;
  std::filesystem::rename(QFile::encodeName(tmp.fileName()).toStdString(),
                          QFile::encodeName(dir + QLatin1Char('/') + fileName).toStdString(), ec);
  if (ec) return false;
  tmp.setAutoRemove(false);
  return true;
}

// True when `path` names a regular file, not a link, whose bytes are exactly `expected`.
bool holdsExactly(const QString& path, const QByteArray& expected) {
  // Not blocking on a FIFO planted under the name.
  const platform::UniqueFd fd(
      ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return false;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != expected.size())
    return false;
  char buf[65536];
  qsizetype at = 0;
  for (;;) {
    const ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return at == expected.size();
    if (n > expected.size() - at || std::memcmp(buf, expected.constData() + at, n) != 0)
      return false;
    at += n;
  }
}

}  // namespace

bool SaveResourceToFile(const QString& resource, const QString& dir, const QString& fileName,
                        bool executable) {
  const QByteArray data = resourceBytes(resource);
  return !data.isNull() && writeReadOnly(dir, fileName, data, executable);
}

void DeleteToolFile(const QString& dir, const QString& fileName) {
  QFile::remove(dir + QLatin1Char('/') + fileName);
}

Deployment deployTools(const QString& dir, const QHash<QString, QByteArray>& standIns) {
  Deployment d;
  for (const DeployedFile& f : kDeployTable) {
    const QString name = QString::fromLatin1(f.fileName);
    const QByteArray data = standIns.contains(name) ? standIns.value(name) : resourceBytes(name);
    if (!data.isNull() && writeReadOnly(dir, name, data, f.executable))
      d.written.push_back({name, data});
    else
      d.failed << name;
  }
  return d;
}

QString firstChangedTool(const QString& dir, const std::vector<WrittenTool>& tools) {
  for (const WrittenTool& t : tools)
    if (!holdsExactly(dir + QLatin1Char('/') + t.name, t.bytes)) return t.name;
  return {};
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
