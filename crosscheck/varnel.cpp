#include "crosscheck/varnel.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <vector>

#include "crosscheck/gpgstatus.h"
#include "journal/filename.h"
#include "journal/journal.h"
#include "platform/process.h"

namespace varnel {

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

}  // namespace

std::string fiscalIdFromUid(std::string_view uid) {
  size_t dot = uid.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view rest = uid.substr(dot + 1);
  return std::string(rest.substr(0, rest.find('@')));
}

void JournalScan::add(std::string_view piece) {
  // A line longer than a piece is none the printer writes, and its pieces must not be
  // taken for lines of their own.
  bool whole = piece.back() == '\n' || piece.size() < kPieceMax;
  wholeLines_ = wholeLines_ && whole;
  const std::string_view line = journal::trimRightSpace(piece);
  const journal::Section section = layout_.add(line);
  if (section == journal::Section::SignatureChecksum) sigHash_ = std::string(line);
  if (section != journal::Section::Signed) {
    keyBlock_.end(&ej_->keyID);
    return;
  }
  // Key lines are decoded as they stand.
  if (keyBlock_.add(line, piece, &ej_->keyID)) return;
  std::string value;
  if (journal::isZLabelLine(line))
    ej_->znumInternal = journal::zLabelNumber(line);
  else if (journal::dkpOfLine(line, &value))
    dkp_ = std::move(value);
}

void JournalScan::finish() {
  keyBlock_.end(&ej_->keyID);
  if (dkp_) ej_->fiscalID = *dkp_;
  if (sigHash_) ej_->sigHash = sigHash_;
  ej_->layout = layout_.complete() && wholeLines_;
}

void scanJournal(PieceReader* in, identity_t* ej) {
  JournalScan scan(ej);
  std::string piece;
  while (in->next(&piece)) scan.add(piece);
  scan.finish();
}

void readImportStatus(PieceReader* in, identity_t* eprom) {
  std::string line;
  while (in->next(&line)) {
    std::vector<std::string_view> f = statusFields(line);
    const std::optional<Status> status = f.size() >= 4 ? statusOf(f[1]) : std::nullopt;
    if (!status) continue;
    switch (*status) {
      case Status::ImportOk:
        // The v4 fingerprint's last 16 digits are the long key ID.
        if (f[3].size() > 24) eprom->keyID = std::string(f[3].substr(24));
        eprom->fingerprint = std::string(f[3]);
        break;
      case Status::Imported:
        eprom->fiscalID = fiscalIdFromUid(f[3]);
        break;
      case Status::Good:  // the verification's keywords say nothing about an import
      case Status::Bad:
      case Status::Valid:
      case Status::Failure:
        break;
    }
  }
}

void readVerifyStatus(PieceReader* in, identity_t* ej, verify_t* v) {
  std::string line;
  while (in->next(&line)) {
    std::vector<std::string_view> f = statusFields(line);
    if (f.size() < 2) continue;
    const std::optional<Status> status = statusOf(f[1]);
    if (!status) continue;
    switch (*status) {
      case Status::Good:
      case Status::Bad:
        // The last signature named counts for the report.
        if (*status == Status::Good) ++v->goodSigs;
        if (*status == Status::Bad) ++v->failures;
        if (f.size() < 3) break;
        ej->keyID = std::string(f[2]);
        ej->fiscalID = f.size() >= 4 ? fiscalIdFromUid(f[3]) : std::string();
        ej->sigOK = *status == Status::Good ? 1 : 0;
        break;
      case Status::Valid:
        v->valid.emplace_back(f.size() >= 3 ? f[2] : std::string_view());
        ej->sigOK = 1;
        break;
      case Status::Failure:
        ++v->failures;
        break;
      case Status::ImportOk:
      case Status::Imported:
        break;
    }
  }
}

bool signatureGood(const verify_t* v, const identity_t* eprom) {
  return v->exitStatus == 0 && v->goodSigs == 1 && v->failures == 0 && v->valid.size() == 1 &&
         !eprom->fingerprint.empty() && v->valid[0] == eprom->fingerprint;
}

void readSigHash(PieceReader* in, identity_t* eprom) {
  std::string line;
  while (in->next(&line)) {
    std::vector<std::string_view> f = journal::splitFields(line, ":\r\n");
    if (f.size() >= 2) eprom->sigHash = std::string(f[1]);
  }
}

int failedChecks(const identity_t* eprom, const identity_t* ej) {
  int failed = 0;
  if (eprom->keyID != ej->keyID || eprom->fiscalID != ej->fiscalID) failed |= CHECK_OWNER;
  if (ej->znumInternal != ej->znumExternal) failed |= CHECK_ZNUMBER;
  if (!eprom->sigHash || !ej->sigHash || *eprom->sigHash != *ej->sigHash) failed |= CHECK_SIGHASH;
  if (!ej->sigOK) failed |= CHECK_CONTENT;
  return failed;
}

int report(const identity_t* eprom, const identity_t* ej, std::FILE* out) {
  auto text = [](const std::optional<std::string>& s) { return s ? s->c_str() : "(null)"; };
  std::fprintf(out, "     prom.keyID: %s\n", eprom->keyID.c_str());
  std::fprintf(out, "       ej.keyID: %s\n", ej->keyID.c_str());
  std::fprintf(out, "  prom.fiscalID: %s\n", eprom->fiscalID.c_str());
  std::fprintf(out, "    ej.fiscalID: %s\n", ej->fiscalID.c_str());
  std::fprintf(out, "   prom.sigHash: %s\n", text(eprom->sigHash));
  std::fprintf(out, "     ej.sigHash: %s\n", ej->sigOK ? text(ej->sigHash) : "(untrustworthy)");
  std::fprintf(out, "ej.znumInternal: %d\n", ej->znumInternal);
  std::fprintf(out, "ej.znumExternal: %d\n", ej->znumExternal);
  std::fprintf(out, "\n");

  const int failed = failedChecks(eprom, ej);
  if (failed & CHECK_OWNER)
    std::fprintf(out, "          error: ej file does not belong to  prom\n");
  if (failed & CHECK_ZNUMBER)
    std::fprintf(out, "          error: ej filename invalid (Z number mismatch)\n");
  if (failed & CHECK_SIGHASH) std::fprintf(out, "          error: signature hash invalid\n");
  if (failed & CHECK_CONTENT) std::fprintf(out, "          error: ej.content changed\n");
  std::fprintf(out, failed ? "Checking failed\n" : "Everything is OK\n");
  std::fflush(out);
  return failed ? 2 : 0;
}

namespace {

// Every file GnuPG keeps in its home directory for keyrings and trust, under the names
// of old and new versions, so that each run starts from an empty keyring.
constexpr const char* gpgfiles[] = {
    "pubring.gpg",      "pubring.bak",       "secring.gpg",      "trustdb.gpg",
    "pubring.gpg~",     "pubring.kbx",       "pubring.kbx~",     "random_seed",
    "tofu.db",          ".gpg-v21-migrated", "pubring.gpg.lock", "pubring.kbx.lock",
    "trustdb.gpg.lock", "secring.gpg.lock",
};

constexpr const char* kHome = "tmp";
constexpr const char* kChildEnv[] = {"GNUPGHOME=./tmp", "LANGUAGE=sk"};
constexpr const char* kTrustAnswers = "trust\n5\ny\nq\n";

using FilePtr = std::unique_ptr<std::FILE, decltype(&std::fclose)>;

void reportSystemError(const std::string& name, int err) {
  std::fprintf(stderr, "%s: %s\n", name.c_str(), std::strerror(err));
}

// Creates ./tmp (mode 0700, so GnuPG finds nothing to warn about) and empties it of
// keyring files. A ./tmp that is a symbolic link or no directory is refused: GnuPG
// would write through it outside the working directory.
int cleanup() {
  if (mkdir(kHome, 0700) != 0 && errno != EEXIST) {
    reportSystemError("./tmp", errno);
    return 1;
  }
  platform::UniqueFd dir(open(kHome, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    reportSystemError("./tmp", errno == ELOOP ? ENOTDIR : errno);
    return 1;
  }
  for (const char* name : gpgfiles) unlinkat(dir.get(), name, 0);
  // GnuPG's dot-lock files (".#lk0x..."), left behind by a run that was killed.
  int scanFd = fcntl(dir.get(), F_DUPFD_CLOEXEC, 3);
  if (DIR* d = scanFd >= 0 ? fdopendir(scanFd) : nullptr) {
    std::vector<std::string> locks;
    while (dirent* e = readdir(d)) {
      if (std::strncmp(e->d_name, ".#lk", 4) == 0) locks.emplace_back(e->d_name);
    }
    closedir(d);
    for (const std::string& name : locks) unlinkat(dir.get(), name.c_str(), 0);
  } else if (scanFd >= 0) {
    close(scanFd);
  }
  return 0;
}

// A name starting with "-" would be read as an option by the child.
std::string asOperand(const std::string& name) {
  return startsWith(name, "-") ? "./" + name : name;
}

struct Tools {
  std::string ostrel;
  std::string gpg = "gpg";
};

// ostrel-sk sits beside this program; failing that, in the working directory.
Tools findTools() {
  Tools t;
  std::string dir = platform::executableDir();
  std::string beside = dir.empty() ? std::string() : dir + "/ostrel-sk";
  t.ostrel = !beside.empty() && access(beside.c_str(), X_OK) == 0 ? beside : "./ostrel-sk";
  return t;
}

platform::Command toolCommand(const std::vector<const char*>& argv) {
  platform::Command command;
  command.argv = argv;
  command.env = kChildEnv;
  command.in = platform::Redirect{platform::StreamKind::Null};
  return command;
}

// Reads a child's standard output through `parse`, then waits for the child.
template <typename Parse>
int readChild(platform::Child* child, Parse parse) {
  FilePtr f(fdopen(child->out.get(), "r"), std::fclose);
  if (f) {
    child->out.release();  // the stream owns it now
    PieceReader reader(f.get());
    parse(&reader);
  }
  f.reset();
  int status = -1;
  platform::waitChild(child, &status);
  return status;
}

void importEpromKey(const Tools& tools, identity_t* eprom) {
  std::string image = asOperand(eprom->filename);
  std::vector<const char*> exportArgv = {tools.ostrel.c_str(), "-k", image.c_str()};
  std::vector<const char*> importArgv = {tools.gpg.c_str(), "--no-autostart", "--status-fd=1",
                                         "--logger-fd=2", "--import"};
  platform::Command exporter = toolCommand(exportArgv);
  platform::Command importer = toolCommand(importArgv);
  importer.out = platform::Redirect{platform::StreamKind::Pipe};
  importer.err = platform::Redirect{platform::StreamKind::Null};
  platform::Child a, b;
  if (int rc = platform::spawnPipeline(exporter, importer, &a, &b)) {
    bool ostrelMissing = access(tools.ostrel.c_str(), X_OK) != 0;
    reportSystemError(ostrelMissing ? tools.ostrel : tools.gpg, rc);
    return;
  }
  readChild(&b, [&](PieceReader* r) { readImportStatus(r, eprom); });
  int status;
  platform::waitChild(&a, &status);
  if (eprom->keyID.empty()) return;

  std::vector<const char*> trustArgv = {tools.gpg.c_str(), "--no-autostart",    "--no-tty",
                                        "--command-fd=0",  "--logger-fd=2",     "--status-fd=2",
                                        "--edit-key",      eprom->keyID.c_str()};
  platform::Command trust = toolCommand(trustArgv);
  trust.in = platform::Redirect{platform::StreamKind::Pipe};
  // Nothing of the key editor may land between the report lines.
  trust.out = platform::Redirect{platform::StreamKind::Null};
  trust.err = platform::Redirect{platform::StreamKind::Null};
  platform::Child editor;
  if (int rc = platform::spawn(trust, &editor)) {
    reportSystemError(tools.gpg, rc);
    return;
  }
  platform::writeAll(editor.in.get(), kTrustAnswers);
  platform::waitChild(&editor, &status);
}

void checkEj(const Tools& tools, identity_t* ej, verify_t* v) {
  std::string journal = asOperand(ej->filename);
  std::vector<const char*> argv = {tools.gpg.c_str(), "--no-autostart", "--logger-fd=0",
                                   "--status-fd=1",   "--verify",       journal.c_str()};
  platform::Command verify = toolCommand(argv);
  // Its log goes to descriptor 0, which is /dev/null opened for writing too.
  verify.out = platform::Redirect{platform::StreamKind::Pipe};
  platform::Child child;
  if (int rc = platform::spawn(verify, &child)) {
    reportSystemError(tools.gpg, rc);
    return;
  }
  v->exitStatus = readChild(&child, [&](PieceReader* r) { readVerifyStatus(r, ej, v); });
}

void getEpromSigHash(const Tools& tools, int znum, identity_t* eprom) {
  std::string image = asOperand(eprom->filename);
  std::string number = std::to_string(znum);
  std::vector<const char*> argv = {tools.ostrel.c_str(), "-s", number.c_str(), image.c_str()};
  platform::Command dump = toolCommand(argv);
  dump.out = platform::Redirect{platform::StreamKind::Pipe};
  platform::Child child;
  if (int rc = platform::spawn(dump, &child)) {
    reportSystemError(tools.ostrel, rc);
    return;
  }
  readChild(&child, [&](PieceReader* r) { readSigHash(r, eprom); });
}

// Opens the journal file; a directory is refused here rather than read as empty text.
FilePtr openJournal(const std::string& name) {
  FilePtr f(std::fopen(name.c_str(), "rb"), std::fclose);
  struct stat st;
  if (f && fstat(fileno(f.get()), &st) == 0 && S_ISDIR(st.st_mode)) {
    f.reset();
    errno = EISDIR;
  }
  if (!f) std::perror(name.c_str());
  return f;
}

int importEjKey(std::FILE* f, identity_t* ej) {
  ej->znumExternal = journal::zNumberOfFileName(ej->filename);
  PieceReader reader(f);
  scanJournal(&reader, ej);
  if (reader.failed()) {
    std::perror(ej->filename.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  if (argc < 3) {
    std::printf("usage: varnel-sk epromfile ejfile\n");
    return 1;
  }
  identity_t eprom, ej;
  eprom.filename = argv[1];
  ej.filename = argv[2];
  if (access(eprom.filename.c_str(), R_OK) != 0) {
    std::perror(eprom.filename.c_str());
    return 1;
  }
  FilePtr journal = openJournal(ej.filename);
  if (!journal) return 1;
  if (int rc = cleanup()) return rc;
  Tools tools = findTools();
  importEpromKey(tools, &eprom);
  if (int rc = importEjKey(journal.get(), &ej)) return rc;
  journal.reset();
  verify_t verify;
  checkEj(tools, &ej, &verify);
  // The status lines alone do not make a verdict: a file gpg read more than one message
  // from, or that holds text outside its one signed message, is untrustworthy.
  if (!signatureGood(&verify, &eprom) || !ej.layout) ej.sigOK = 0;
  getEpromSigHash(tools, ej.znumInternal, &eprom);
  return report(&eprom, &ej, stdout);
}

}  // namespace varnel
