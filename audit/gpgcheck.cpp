#include "audit/gpgcheck.h"

#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "audit/stream.h"
#include "crosscheck/gpgstatus.h"
#include "platform/process.h"

namespace audit {

namespace {

namespace fs = std::filesystem;

// The throw-away home: created private, removed with everything gpg left in it.
class PrivateHome {
 public:
  PrivateHome() {
    std::string base = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp";
    std::string tmpl = base + "/vamor-audit-gpg.XXXXXX";
    if (mkdtemp(tmpl.data())) path_ = tmpl;
  }
  ~PrivateHome() {
    std::error_code ec;
    if (!path_.empty()) fs::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

int runGpg(const std::vector<std::string>& args, std::string* out, int* status) {
  std::vector<const char*> argv = {"gpg"};
  for (const auto& a : args) argv.push_back(a.c_str());
  platform::Command c;
  c.argv = argv;
  c.in = platform::Redirect{platform::StreamKind::Null};
  c.err = platform::Redirect{platform::StreamKind::Null};
  return platform::runCapture(c, out, status);
}

// What gpg said of one file, as varnel-sk counts a signature: exactly one good one, valid,
// by the fiscal memory's key, nothing failed, and the file done.
struct FileStatus {
  int good = 0, valid = 0, failures = 0;
  bool done = false;
  bool verdict(const std::string& fingerprint, int validOf) const {
    return done && good == 1 && valid == 1 && validOf == 1 && failures == 0 && !fingerprint.empty();
  }
};

}  // namespace

int gpgSecondOpinion(const AuditRun& run, SecondOpinion* opinion, std::string* error) {
  PrivateHome home;
  if (home.path().empty()) {
    *error = "no private directory for gpg";
    return 1;
  }
  std::string out;
  int status = -1;
  if (runGpg({"--version"}, &out, &status) != 0 || status != 0) {
    *error = "gpg cannot be run";
    return 1;
  }
  opinion->engine = out.substr(0, out.find('\n'));
  const std::string keyFile = home.path() + "/key.gpg";
  {
    std::ofstream key(keyFile, std::ios::binary);
    key.write(reinterpret_cast<const char*>(run.printer.fm.keyPackage),
              static_cast<std::streamsize>(run.printer.fm.keyLength));
    if (!key) {
      *error = "cannot write the key for gpg";
      return 1;
    }
  }
  const std::vector<std::string> common = {"--batch", "--no-autostart", "--no-tty", "--homedir",
                                           home.path()};
  std::vector<std::string> args = common;
  args.insert(args.end(), {"--import", keyFile});
  if (runGpg(args, &out, &status) != 0 || status != 0) {
    *error = "gpg does not import the fiscal memory's key";
    return 1;
  }

  // gpg reads no gzip: such journals go into the private home as plain text first.
  std::vector<std::string> paths;
  fs::create_directory(home.path() + "/plain");
  for (const auto& j : run.journals) {
    std::string path = run.dir + "/" + j.file;
    if (j.file.size() > 3 && j.file.compare(j.file.size() - 3, 3, ".gz") == 0) {
      std::string plain = home.path() + "/plain/" + std::to_string(paths.size());
      JournalStream in;
      std::ofstream copy(plain, std::ios::binary);
      if (in.open(path, true, false) == 0) {
        std::array<char, 65536> buf;
        size_t n;
        while ((n = std::fread(buf.data(), 1, buf.size(), in.file())) > 0)
          copy.write(buf.data(), static_cast<std::streamsize>(n));
      }
      path = plain;
    }
    paths.push_back(path);
  }

  // One run over all files, started again after each file it stopped at: gpg ends
  // --verify-files at the first bad signature. Status lines belong to the file of the
  // FILE_START before them, and files are started in the order given.
  const std::string& fingerprint = run.printer.eprom.fingerprint;
  std::vector<FileStatus> files(paths.size());
  std::vector<int> validOf(paths.size(), 0);
  size_t from = 0;
  while (from < paths.size()) {
    args = common;
    args.insert(args.end(), {"--status-fd=1", "--verify-files", "--"});
    size_t to = std::min(paths.size(), from + 500);  // a bounded command line
    args.insert(args.end(), paths.begin() + static_cast<long>(from),
                paths.begin() + static_cast<long>(to));
    out.clear();
    if (runGpg(args, &out, &status) != 0) {
      *error = "gpg cannot be run";
      return 1;
    }
    ++opinion->runs;
    long current = static_cast<long>(from) - 1;
    bool inFile = false;  // the run's closing FAILURE line stands after every FILE_DONE
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
      // Fields as the cross-check splits them.
      const std::vector<std::string_view> fields = varnel::statusFields(line);
      if (fields.empty()) continue;
      const std::string_view keyword = fields[1];
      const std::string_view value = fields.size() > 2 ? fields[2] : std::string_view();
      if (keyword == "FILE_START") {
        ++current;
        inFile = true;
        continue;
      }
      if (!inFile || current >= static_cast<long>(to)) continue;
      FileStatus& f = files[static_cast<size_t>(current)];
      if (keyword == "FILE_DONE") {
        f.done = true;
        inFile = false;
      }
      // The keywords as the cross-check reads them.
      switch (varnel::statusOf(keyword).value_or(varnel::Status::ImportOk)) {
        case varnel::Status::Good:
          ++f.good;
          break;
        case varnel::Status::Valid:
          ++f.valid;
          if (value == fingerprint) ++validOf[static_cast<size_t>(current)];
          break;
        case varnel::Status::Bad:
        case varnel::Status::Failure:
          ++f.failures;
          break;
        case varnel::Status::ImportOk:
        case varnel::Status::Imported:
          break;
      }
    }
    // The run went as far as the last file it started; one it did not finish stopped it.
    size_t next = current < static_cast<long>(from) ? from + 1 : static_cast<size_t>(current) + 1;
    from = std::max(next, from + 1);
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    bool gpgGood = files[i].verdict(fingerprint, validOf[i]);
    if (gpgGood != run.journals[i].signatureValid)
      opinion->disagreements.push_back(run.journals[i].file);
  }
  return 0;
}

}  // namespace audit
