/*
 * Carries one audit from the command line to the exit status. run() parses the options, downloads
 * from the printer if asked, reads the fiscal memory image, audits the listed journals on several
 * threads, then reconciles the results and writes the reports. Everything gathers in one AuditRun.
 * The printer's image and the context derived from it must be complete before the first journal is
 * audited, because the workers read them without a lock. A step that fails ends the run with
 * status 1 before the later steps begin.
 */
#include "audit/audit.h"

#include <dirent.h>
#include <getopt.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audit/gpgcheck.h"
#include "audit/htmlreport.h"
#include "audit/pdfreport.h"
#include "audit/report.h"
#include "audit/stream.h"
#include "audit/visit.h"
#include "download/outfile.h"
#include "platform/heap.h"
#include "vamor_version.h"

namespace audit {

namespace {

constexpr const char* kVersion = VAMOR_VERSION;

// The caller picks the stream: standard output when --help asked for the text, standard error when
// it follows a mistake on the command line.
void usage(std::FILE* out) {
  std::fputs(
      "usage: vamor-audit [options] DIR             DIR holds eprom.bin and the journals\n"
      "       vamor-audit [options] -p PORT -o DIR  downloads into DIR first, then audits it\n"
      "options:\n"
      "  --json FILE  write the report as JSON (schema vamor-audit/1)\n"
      "  --html FILE  write the report as one printable HTML page\n"
      "  --pdf FILE   write the report as PDF (A4)\n"
      "  --lang L     language of the HTML and PDF report: sk (default) or en; given,\n"
      "               also of the statement line on standard output\n"
      "  -q           the statement line only\n"
      "  -v           every journal, not only those with problems\n"
      "  -j N         worker threads (default: the processors)\n"
      "  --gpg        verify every signature with gpg as well; any disagreement is an error\n"
      "  -p PORT      printer port, as download's -p (kuv:, tcp:host:port, COM1(...));\n"
      "               a serial port without a mode string finds the printer's rate\n"
      "  -o DIR       where the visit puts eprom.bin and the journals\n"
      "  --full-dump  read every cell of the fiscal memory, not only the written records\n"
      "               and the key package\n"
      "  --refetch    fetch every journal again, also those DIR holds as the printer lists\n"
      "  --help, --version\n"
      "exit status: 0 every Z record has exactly one journal and every journal is genuine,\n"
      "             2 problems found (also a journal the visit could not fetch),\n"
      "             1 the audit could not be made (also a visit stopped by Ctrl-C)\n",
      out);
}

// An empty string means the option was not given, and jobs 0 leaves the number of threads to
// run(). langGiven is kept apart from lang because the text on standard output stays English
// unless --lang was named, while the HTML and PDF reports fall back to Sk.
struct Options {
  std::string dir, json, html, pdf, port;
  Lang lang = Lang::Sk;
  bool langGiven = false;
  bool quiet = false, verbose = false, gpg = false;
  bool fullDump = false, refetch = false;
  int jobs = 0;
};

void error(const std::string& text) {
  std::fprintf(stderr, "vamor-audit: %s\n", text.c_str());
}

// 0 when parsed, else the exit status.
int parseOptions(int argc, char** argv, Options* o, bool* done) {
  enum {
    // Long options are numbered from 256, above every character code, so none can be mistaken for
    // a short option letter in the switch below.
    kOptJson = 256,
    kOptHtml,
    kOptPdf,
    kOptLang,
    kOptGpg,
    kOptHelp,
    kOptVersion,
    kOptFullDump,
    kOptRefetch
  };
  static const option longOptions[] = {{"json", required_argument, nullptr, kOptJson},
                                       {"html", required_argument, nullptr, kOptHtml},
                                       {"pdf", required_argument, nullptr, kOptPdf},
                                       {"lang", required_argument, nullptr, kOptLang},
                                       {"gpg", no_argument, nullptr, kOptGpg},
                                       {"full-dump", no_argument, nullptr, kOptFullDump},
                                       {"refetch", no_argument, nullptr, kOptRefetch},
                                       {"help", no_argument, nullptr, kOptHelp},
                                       {"version", no_argument, nullptr, kOptVersion},
                                       {nullptr, 0, nullptr, 0}};
  std::string outDir;
  // With opterr 0 getopt prints nothing itself. The leading colon in the option string makes a
  // missing value come back as ':' instead of '?', so the two mistakes get different messages.
  opterr = 0;
  optind = 1;
  int c;
  while ((c = getopt_long(argc, argv, ":qvj:p:o:", longOptions, nullptr)) != -1) {
    switch (c) {
      case 'q':
        o->quiet = true;
        break;
      case 'v':
        o->verbose = true;
        break;
      case 'j': {
        char* end = nullptr;
        long n = std::strtol(optarg, &end, 10);
        // An empty value leaves end at optarg, and "8x" leaves it at the x. A number too large for
        // long comes back as LONG_MAX and fails the upper limit.
        if (end == optarg || *end != '\0' || n < 1 || n > 1024) {
          error(std::string("-j wants a number of threads from 1 to 1024, not ") + optarg);
          return 1;
        }
        o->jobs = static_cast<int>(n);
        break;
      }
      case 'p':
        o->port = optarg;
        break;
      case 'o':
        outDir = optarg;
        break;
      case kOptJson:
        o->json = optarg;
        break;
      case kOptHtml:
        o->html = optarg;
        break;
      case kOptPdf:
        // Asked while parsing, so a build that cannot write PDF refuses before any download or
        // reading starts.
        if (std::string why; !pdfSupported(&why)) {
          error("--pdf: " + why);
          return 1;
        }
        o->pdf = optarg;
        break;
      case kOptLang:
        if (std::strcmp(optarg, "sk") != 0 && std::strcmp(optarg, "en") != 0) {
          error(std::string("--lang wants sk or en, not ") + optarg);
          return 1;
        }
        // Only the exact words sk and en get this far, so the first letter is enough to tell them
        // apart.
        o->lang = optarg[0] == 's' ? Lang::Sk : Lang::En;
        o->langGiven = true;
        break;
      case kOptGpg:
        o->gpg = true;
        break;
      case kOptFullDump:
        o->fullDump = true;
        break;
      case kOptRefetch:
        o->refetch = true;
        break;
      case kOptHelp:
        usage(stdout);
        *done = true;
        return 0;
      case kOptVersion:
        std::printf("vamor-audit %s (%s)\n", kVersion, engineVersion().c_str());
        *done = true;
        return 0;
      case ':':
        error(std::string("option ") + argv[optind - 1] + " needs a value");
        usage(stderr);
        return 1;
      default:
        error(std::string("unknown option ") + argv[optind - 1]);
        usage(stderr);
        return 1;
    }
  }
  int operands = argc - optind;
  // Either of the two options makes this a visit, and a visit needs both. The download directory
  // then becomes the audited one, so the rest of run() works the same with or without a visit.
  if (!o->port.empty() || !outDir.empty()) {
    if (o->port.empty() || outDir.empty() || operands != 0) {
      error("the download wants both -p PORT and -o DIR, and no DIR operand");
      usage(stderr);
      return 1;
    }
    o->dir = outDir;
  } else if (o->fullDump || o->refetch) {
    error("--full-dump and --refetch are options of a visit: -p PORT -o DIR");
    usage(stderr);
    return 1;
  } else if (operands == 1) {
    o->dir = argv[optind];
  } else {
    usage(stderr);
    return 1;
  }
  return 0;
}

bool endsWith(std::string_view s, std::string_view suffix) {
  // The length is compared first because the subtraction is unsigned: "ej" against ".ej" would
  // give 2 - 3 and wrap round to a huge offset.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The journal files of DIR, by name: "*.ej" and "*.ej.gz", not the key entry "...-0000.*".
int listJournals(const std::string& dir, std::vector<std::string>* names) {
  std::unique_ptr<DIR, int (*)(DIR*)> d(opendir(dir.c_str()), closedir);
  if (!d) return errno;
  // readdir returns null both at the end of the directory and on an error. Only errno, cleared
  // beforehand, tells the two apart after the loop.
  errno = 0;
  while (dirent* e = readdir(d.get())) {
    std::string_view name = e->d_name;
    if (!(endsWith(name, ".ej") || endsWith(name, ".ej.gz"))) continue;
    if (name.find("-0000.") != std::string_view::npos) continue;
    names->emplace_back(name);
  }
  if (errno != 0) return errno;
  // readdir gives no particular order. Sorting fixes the index of each journal, and with it the
  // order of the results, from one run to the next.
  std::sort(names->begin(), names->end());
  return 0;
}

// Reads eprom.bin: the printer as a whole, and the hash of the image.
int readPrinter(const std::string& dir, AuditRun* run) {
  const std::string path = dir + "/eprom.bin";
  JournalStream whole;  // read as stored, for its hash
  if (int err = whole.open(path, false, true)) {
    error(path + ": " + std::strerror(err));
    return 1;
  }
  // The stream hashes what passes through it, so the file is read to its end before the hash is
  // taken. The parser below opens the file a second time for itself.
  if (whole.drain() != 0) {
    error(path + ": read error");
    return 1;
  }
  run->epromSha256 = whole.sha256();
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> image(std::fopen(path.c_str(), "rb"),
                                                        std::fclose);
  char msg[160] = {};
  if (!image) {
    error(path + ": " + std::strerror(errno));
    return 1;
  }
  if (readFiscalMemory(image.get(), &run->printer.fm, msg, sizeof msg) != 0) {
    std::string text = msg;
    // error() ends the line itself, so a newline at the end of the parser's message would leave a
    // blank line.
    if (!text.empty() && text.back() == '\n') text.pop_back();
    error(path + ": " + text);
    return 1;
  }
  // Derives the key's identity and the index of Z records from fm, so it can only run once the
  // image has been parsed. auditJournal looks records up through that index.
  makeContext(&run->printer);
  return 0;
}

// Every journal through its own worker's Verifier; results by index, so that the report
// does not depend on which thread took which file.
int auditAll(const std::vector<std::string>& names, int jobs, Verifier* first, AuditRun* run) {
  // Sized before any thread starts: each worker then assigns only the elements it has claimed, and
  // the vector never moves, so the results need no lock.
  run->journals.assign(names.size(), JournalReport{});
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&](Verifier* verifier) {
    // The atomic increment hands each index to one thread only. With three journals and two
    // threads, 0, 1 and 2 are claimed once each, and the claims of 3 and 4 end the two loops. A
    // failure elsewhere stops a worker before its next journal, not in the middle of one.
    for (size_t i; (i = next++) < names.size() && !failed;)
      run->journals[i] = auditJournal(run->dir, names[i], run->printer, verifier);
  };
  // A Verifier per thread: an RNP context is not to be shared between threads.
  auto worker = [&] {
    Verifier verifier;
    std::string err;
    const fiscalmemory_t& fm = run->printer.fm;
    // The reason in err is dropped here; run() has already loaded the same key once and reports a
    // bad key with its reason there.
    if (verifier.load(fm.keyPackage, fm.keyLength, true, &err) != 0) {
      failed = true;
      return;
    }
    work(&verifier);
  };
  // No more threads than journals: 8 jobs for 3 journals make 3 threads. An empty directory still
  // counts as 1, and the calling thread then finds nothing to claim.
  size_t threads = std::min<size_t>(static_cast<size_t>(jobs), std::max<size_t>(names.size(), 1));
  // Each journal's reading and signature check take a few hundred KB and give them back.
  platform::keepFreedMemory();
  EngineNoise quiet;
  std::vector<std::thread> pool;
  // Counts from 1 because the calling thread is a worker too, using the Verifier that run() has
  // loaded. Four threads mean three started here.
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(worker);
  work(first);
  // The workers hold references to next, failed and the lambdas of this frame, so all of them must
  // have ended before the function returns.
  for (auto& t : pool) t.join();
  return failed ? 1 : 0;
}

int writeOutput(const std::string& path, const std::string& text) {
  OutputFile out;
  // The chain stops at the first step that fails, so the commit is reached only after the whole
  // text was written.
  if (outputCreate(&out, path.c_str()) != 0 ||
      outputWrite(&out, text.data(), text.size(), 0) != 0 || outputCommit(&out) != 0) {
    error(path + ": " + std::strerror(errno));
    return 1;
  }
  return 0;
}

}  // namespace

int run(int argc, char** argv) {
  Options o;
  bool done = false;
  if (int rc = parseOptions(argc, argv, &o, &done)) return rc;
  if (done) return 0;
  // Only public keys and public signatures pass through the OpenPGP library: its pool of
  // locked memory, kept for secrets, would only cost every run the time to set it up.
  setenv("BOTAN_MLOCK_POOL_SIZE", "0", 0);
  // The printer keeps Central European time: its dates, and the report's times, are read
  // in it whatever the machine's zone.
  setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
  // Changing the environment alone does not reach the C library's zone data, and localtime_r,
  // which the workers use for signing days, need not reread it. This is done here while no worker
  // is running yet.
  tzset();

  AuditRun run;
  if (!o.port.empty()) {
    VisitOptions visit;
    visit.port = o.port;
    visit.dir = o.dir;
    visit.fullDump = o.fullDump;
    visit.refetch = o.refetch;
    visit.progress = isatty(STDERR_FILENO) != 0;
    if (visitPrinter(visit, &run.visit) != 0) return 1;
  }
  run.dir = o.dir;
  run.created = std::time(nullptr);
  run.engine = engineVersion();
  struct stat st;
  if (stat(o.dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    error(o.dir + ": " + std::strerror(errno ? errno : ENOTDIR));
    return 1;
  }
  if (readPrinter(o.dir, &run) != 0) return 1;
  Verifier verifier;  // also the first worker's
  {
    std::string err;
    const fiscalmemory_t& fm = run.printer.fm;
    // Loading the key before any worker starts makes an unusable key end the run with a message
    // naming eprom.bin.
    if (verifier.load(fm.keyPackage, fm.keyLength, true, &err) != 0) {
      error(o.dir + "/eprom.bin: " + err);
      return 1;
    }
    run.keyAlgorithm = verifier.algorithm();
  }
  std::vector<std::string> names;
  if (int err = listJournals(o.dir, &names)) {
    error(o.dir + ": " + std::strerror(err));
    return 1;
  }
  // hardware_concurrency() may return 0 when the number is unknown, hence the floor of 1.
  int jobs =
      o.jobs > 0 ? o.jobs : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  if (auditAll(names, jobs, &verifier, &run) != 0) {
    error("the signature engine could not load the key");
    return 1;
  }
  // Has to follow auditAll, which assigns run.journals afresh. It is called without a visit as
  // well, and run.visit is then as it was constructed.
  applyVisit(&run);
  bool disagreed = false;
  if (o.gpg) {
    SecondOpinion opinion;
    std::string err;
    if (gpgSecondOpinion(run, &opinion, &err) != 0) {
      error("the second opinion could not be had: " + err);
      return 1;
    }
    run.secondOpinion = true;
    run.secondEngine = opinion.engine;
    run.disagreements = opinion.disagreements;
    // A disagreement does not stop the run: it is named on standard error, kept in run for the
    // reports, and decides the exit status only at the end.
    for (const auto& f : opinion.disagreements) error("the two signature engines disagree on " + f);
    disagreed = !opinion.disagreements.empty();
  }
  Reconciliation rec = reconcile(run);
  // -q wins when -v is given as well.
  printText(run, rec,
            o.quiet     ? Detail::Quiet
            : o.verbose ? Detail::Every
                        : Detail::Problems,
            stdout, o.langGiven ? o.lang : Lang::En);
  // Flushed before the files are written, so the result is out even if one of them fails.
  std::fflush(stdout);
  if (!o.json.empty() && writeOutput(o.json, jsonReport(run, rec, kVersion)) != 0) return 1;
  if (!o.html.empty() || !o.pdf.empty()) {
    // One document for both forms.
    const ReportDoc doc = reportDocument(run, rec, kVersion, o.lang);
    if (!o.html.empty() && writeOutput(o.html, htmlPage(doc)) != 0) return 1;
    std::string why;
    if (!o.pdf.empty() && writePdf(doc, o.pdf, &why) != 0) {
      error(o.pdf + ": " + why);
      return 1;
    }
  }
  // A disagreement between the engines gives 1 whatever the reconciliation found, since the
  // verdicts themselves are then in doubt.
  return disagreed ? 1 : exitStatus(run, rec);
}

}  // namespace audit
