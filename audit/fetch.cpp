#include "audit/fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "download/download.h"
#include "journal/journal.h"

namespace audit {

namespace {

void say(const std::string& text) {
  std::fprintf(stderr, "vamor-audit: %s\n", text.c_str());
}

// While the downloader runs: its working directory is dir and its standard output, where
// it reports, is standard error; both are given back afterwards.
class DownloadScope {
 public:
  explicit DownloadScope(const std::string& dir) {
    std::fflush(stdout);
    cwd_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    stdout_ = dup(STDOUT_FILENO);
    ok_ = cwd_ >= 0 && stdout_ >= 0 && chdir(dir.c_str()) == 0 &&
          dup2(STDERR_FILENO, STDOUT_FILENO) >= 0;
  }
  ~DownloadScope() {
    std::fflush(stdout);
    if (stdout_ >= 0) {
      dup2(stdout_, STDOUT_FILENO);
      close(stdout_);
    }
    if (cwd_ >= 0) {
      if (fchdir(cwd_) != 0)
        say(std::string("cannot return to the working directory: ") + std::strerror(errno));
      close(cwd_);
    }
  }
  DownloadScope(const DownloadScope&) = delete;
  DownloadScope& operator=(const DownloadScope&) = delete;
  bool ok() const { return ok_; }

 private:
  int cwd_ = -1, stdout_ = -1;
  bool ok_ = false;
};

}  // namespace

int downloadPrinter(const std::string& port, const std::string& dir) {
  if (mkdir(dir.c_str(), 0755) != 0 && errno != EEXIST) {
    say(dir + ": " + std::strerror(errno));
    return 1;
  }
  DownloadScope scope(dir);
  if (!scope.ok()) {
    say(dir + ": " + std::strerror(errno));
    return 1;
  }
  if (!vamorOpen(port.c_str(), 38400)) {
    say("cannot open the printer port " + port);
    return 1;
  }
  int status = 0;
  settings_t image;
  image.port = port.c_str();
  image.memType = 2;
  image.output = "eprom.bin";
  if (dumpMemory(&image) != 0) {
    say("the fiscal memory could not be fetched");
    status = 1;
  }
  std::vector<std::string> names;
  if (status == 0 && listJournal(&names) != 0) {
    say("the printer's journal directory could not be read");
    status = 1;
  }
  int fetched = 0;
  for (size_t i = 0; status == 0 && i < names.size(); ++i) {
    int n = journal::zNumberFromName(names[i]);
    if (n <= 0) continue;  // the key entry; the fiscal memory holds the key the audit uses
    std::fprintf(stderr, "journal %zu of %zu\n", i + 1, names.size());
    bool aborted = false, written = false;
    bool linked = getJournal(n, false, &aborted, &written);
    if (!written) {
      say("journal " + std::to_string(n) + " (" + names[i] + ") could not be fetched" +
          (linked ? "" : ": the link is lost"));
      status = 1;
    }
    if (aborted) status = 1;
    fetched += written;
  }
  vamorClose();
  if (status == 0)
    std::fprintf(stderr, "fetched eprom.bin and %d journals into %s\n", fetched, dir.c_str());
  return status;
}

}  // namespace audit
