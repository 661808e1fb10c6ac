// Where kestrin works: its own directory as a portable copy, a private per-user directory
// when installed or when it may not write its own.
#include "frontend/workdir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

int modeOf(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

class WorkDirTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir dir_;
  QString path(const QString& name) const { return dir_.path() + "/" + name; }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("HOME", path("home").toLocal8Bit());
  }

  void programDirectoryOrPerUser() {
    // A portable copy in a directory of its own works there, as it always has.
    QVERIFY(QDir().mkpath(path("portable")));
    QVERIFY(kestrin::worksInProgramDirectory(path("portable")));
    // The command directory of an installed tree never, also where root could write.
    QVERIFY(QDir().mkpath(path("tree/bin")));
    QVERIFY(QDir().mkpath(kestrin::installedToolDirectory(path("tree/bin"))));
    QVERIFY(kestrin::installedToolDirectory(path("tree/bin")).startsWith(path("tree/")));
    QVERIFY(!kestrin::worksInProgramDirectory(path("tree/bin")));
    // A directory it may not write (permissions do not hold root back).
    if (::geteuid() != 0) {
      QVERIFY(QDir().mkpath(path("readonly")));
      QVERIFY(::chmod(QFile::encodeName(path("readonly")).constData(), 0555) == 0);
      QVERIFY(!kestrin::worksInProgramDirectory(path("readonly")));
    }
  }

  void perUserDirectoryFollowsXdgDataHome() {
    qputenv("XDG_DATA_HOME", path("data").toLocal8Bit());
    QCOMPARE(kestrin::perUserDirectory(), path("data/kestrin"));
    // A relative value is to be ignored, as if unset.
    qputenv("XDG_DATA_HOME", "data");
    QCOMPARE(kestrin::perUserDirectory(), path("home/.local/share/kestrin"));
    qunsetenv("XDG_DATA_HOME");
    QCOMPARE(kestrin::perUserDirectory(), path("home/.local/share/kestrin"));
    // The start-up checks look at what exists of it.
    QCOMPARE(kestrin::nearestExistingDirectory(path("home/.local/share/kestrin")), dir_.path());
  }

  void perUserDirectoryIsPrivate() {
    const QString made = path("xdg/new/kestrin");
    QCOMPARE(kestrin::preparePerUserDirectory(made), QString());
    QCOMPARE(modeOf(made), 0700);
    QCOMPARE(modeOf(path("xdg/new")), 0700);  // a missing parent too

    // One left open by hand is closed again; what it holds stays.
    const QString open = path("xdg/open/kestrin");
    QVERIFY(QDir().mkpath(open));
    QVERIFY(QFile(open + "/eprom.bin").open(QIODevice::WriteOnly));
    QVERIFY(::chmod(QFile::encodeName(open).constData(), 0777) == 0);
    QCOMPARE(kestrin::preparePerUserDirectory(open), QString());
    QCOMPARE(modeOf(open), 0700);
    QVERIFY(QFile::exists(open + "/eprom.bin"));

    // A link in its place is not followed, and its target is left as it is.
    QVERIFY(QDir().mkpath(path("elsewhere")));
    QVERIFY(::chmod(QFile::encodeName(path("elsewhere")).constData(), 0755) == 0);
    QVERIFY(QDir().mkpath(path("xdg/link")));
    QVERIFY(QFile::link(path("elsewhere"), path("xdg/link/kestrin")));
    QVERIFY(!kestrin::preparePerUserDirectory(path("xdg/link/kestrin")).isEmpty());
    QCOMPARE(modeOf(path("elsewhere")), 0755);

    // Nor is a file of that name taken for it.
    QVERIFY(QDir().mkpath(path("xdg/file")));
    QVERIFY(QFile(path("xdg/file/kestrin")).open(QIODevice::WriteOnly));
    const QString refused = kestrin::preparePerUserDirectory(path("xdg/file/kestrin"));
    QVERIFY(refused.contains(path("xdg/file/kestrin")));
  }
};

QTEST_GUILESS_MAIN(WorkDirTest)
#include "workdir_test.moc"
