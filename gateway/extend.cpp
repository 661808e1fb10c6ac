/*
 * Records the options a printer was made with and uses them to add days to it later.
 * extendPrinterDir reads the recipe, makes the whole printer anew with all its days in a scratch
 * directory, and compares key and memory image with the old ones. Only when they agree do the new
 * journals, the file system and the image move over; the recipe is rewritten last. This rests on
 * makePrinterDir giving the same printer for the same options.
 */
#include "gateway/extend.h"

#include <stdlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "codec/cell.h"
#include "gateway/kuvcommands.h"
#include "journal/filename.h"
#include "platform/files.h"

namespace kuv {
namespace {

namespace fs = std::filesystem;

constexpr int kMaxDays = 9999;

// The recipe's lines, "key value", in this order.
enum { SEED, START_DAY, DAYS, TAMPER, Z_LABEL_CP1250, FIELDS };
// Key and limits of one recipe line. kFields has to stay in the order of the enum, which indexes
// it and the value arrays.
struct RecipeField {
  const char* key;
  long lo, hi;
};
const RecipeField kFields[FIELDS] = {
    {"seed", 0, 0x7FFFFFFF}, {"start-day", -1, 1000000},      {"days", 0, kMaxDays},
    {"tamper", 0, kMaxDays}, {"z-label-cp1250", 0, kMaxDays},
};

bool readAll(const std::string& path, std::string* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return !in.bad();
}

// The temporary printer made inside the real one's directory, removed whatever happens.
struct Scratch {
  std::string path;
  // An empty path means there is nothing to remove. The error code keeps a failed removal from
  // throwing inside the destructor.
  ~Scratch() {
    std::error_code ec;
    if (!path.empty()) fs::remove_all(path, ec);
  }
};

// Why the old image is not the first days of the new one, or "" when it is: every cell
// written before is written the same now, and it holds exactly `days` Z records.
std::string imageMismatch(const std::string& old, const std::string& now, int days) {
  const size_t size = static_cast<size_t>(CELL_COUNT) * CELL_SIZE;
  if (old.size() != size || now.size() != size) return "eprom.bin is not a whole image";
  int zRecords = 0;
  for (size_t at = 0; at < size; at += CELL_SIZE) {
    std::string_view was(old.data() + at, CELL_SIZE);
    // A cell still blank in the old image may have been written by the new days, so it is not
    // compared.
    if (was.find_first_not_of('\xFF') == std::string_view::npos) continue;  // erased
    if (was != std::string_view(now.data() + at, CELL_SIZE))
      return "cell " + std::to_string(at / CELL_SIZE) + " of eprom.bin is not the one made";
    if ((static_cast<unsigned char>(was[7]) & HDR_TYPE) == CT_ZREPORT) ++zRecords;
  }
  // Matching cells alone would let an image with too few days through: one with 29 Z records under
  // a recipe of 30 can agree cell by cell and is caught here.
  if (zRecords != days)
    return "eprom.bin holds " + std::to_string(zRecords) + " Z records, not " +
           std::to_string(days);
  return "";
}

int moveFile(const fs::path& from, const fs::path& to, std::string* error) {
  // rename replaces a file of the same name in one step but cannot cross file systems, which is
  // why it helps that the scratch directory lies inside the printer's own.
  if (rename(from.c_str(), to.c_str()) == 0) return 0;
  *error = to.string() + ": " + strerror(errno);
  return 1;
}

// Every file of the made file system into the printer's, then the directories' times.
int moveFileSystem(const fs::path& from, const fs::path& to, std::string* error) {
  std::error_code ec;
  // The names are gathered before anything moves, so the walk does not run over a changing tree.
  // "." stands for the top directory, whose time is carried over too.
  std::vector<fs::path> dirs = {"."}, files;
  for (auto it = fs::recursive_directory_iterator(from, ec); !ec && it != fs::end(it);
       it.increment(ec)) {
    fs::path rel = fs::relative(it->path(), from, ec);
    if (it->is_directory(ec))
      dirs.push_back(rel);
    else if (it->is_regular_file(ec))
      files.push_back(rel);
  }
  std::vector<fs::file_time_type> times;  // taken before the moves change them
  for (const auto& d : dirs) {
    times.push_back(fs::last_write_time(from / d, ec));
    if (!ec) fs::create_directories(to / d, ec);
  }
  if (ec) {
    *error = to.string() + ": " + ec.message();
    return 1;
  }
  for (const auto& f : files)
    if (moveFile(from / f, to / f, error)) return 1;
  // Done last, because each file moved in gives its directory a new time. A time that cannot be
  // set does not fail the move.
  for (size_t i = dirs.size(); i-- > 0;) fs::last_write_time(to / dirs[i], times[i], ec);
  return 0;
}

}  // namespace

// Writes to a file beside the recipe and lets it take the recipe's place only after write and
// close succeeded, so until then an older recipe stays whole.
int writeRecipe(const std::string& dir, const MakeOptions& opt, std::string* error) {
  const long values[FIELDS] = {static_cast<long>(opt.seed), static_cast<long>(opt.startDay),
                               opt.days, opt.tamper, opt.zLabelCp1250};
  std::string text =
      "# kuv make-printer: the options this printer was made with (read by --extend)\n";
  for (int i = 0; i < FIELDS; ++i)
    text += std::string(kFields[i].key) + " " + std::to_string(values[i]) + "\n";
  const std::string path = dir + "/" + kRecipeFile;
  std::string part;
  int fd = platform::createBeside(path.c_str(), 0644, &part);
  bool ok = fd >= 0;
  if (ok) {
    ok = platform::writeAt(fd, text.data(), text.size(), 0) == 0;
    // closeFile stands first in the condition so that the descriptor is closed even after a failed
    // write.
    ok = platform::closeFile(fd) == 0 && ok &&
         platform::replaceFile(part.c_str(), path.c_str()) == 0;
  }
  if (!ok) {
    *error = path + ": " + strerror(errno);
    if (fd >= 0) platform::removeFile(part.c_str());
  }
  return ok ? 0 : 1;
}

// Wants each key of kFields exactly once, in any order, and refuses unknown, repeated or missing
// ones. opt is filled only at the end, so a failure leaves it untouched.
int readRecipe(const std::string& dir, MakeOptions* opt, std::string* error) {
  std::string path = dir + "/" + kRecipeFile, text;
  if (!readAll(path, &text)) {
    *error = path + ": " + strerror(errno) + " (not a printer made by kuv make-printer)";
    return 1;
  }
  long values[FIELDS];
  bool seen[FIELDS] = {};
  size_t at = 0;
  for (size_t nl; at < text.size(); at = nl + 1) {
    nl = text.find('\n', at);
    // A last line without a newline runs to the end of the text; at then passes the size and the
    // loop ends.
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(at, nl - at);
    if (line.empty() || line[0] == '#') continue;
    // "days 30" splits into key "days" and value "30". Without a blank the key is the whole line.
    size_t blank = line.find(' ');
    std::string key = line.substr(0, blank);
    int i = 0;
    while (i < FIELDS && key != kFields[i].key) ++i;
    // The order of the tests matters: i equal to FIELDS has to be caught before seen[i] is read,
    // and a missing blank before blank + 1 is used.
    if (i == FIELDS || seen[i] || blank == std::string::npos ||
        !parseInt(line.c_str() + blank + 1, kFields[i].lo, kFields[i].hi, &values[i])) {
      *error = path + ": bad line \"" + line + "\"";
      return 1;
    }
    seen[i] = true;
  }
  for (int i = 0; i < FIELDS; ++i) {
    if (!seen[i]) {
      *error = path + ": no " + kFields[i].key;
      return 1;
    }
  }
  opt->seed = static_cast<uint64_t>(values[SEED]);
  opt->startDay = values[START_DAY];
  opt->days = static_cast<int>(values[DAYS]);
  opt->tamper = static_cast<int>(values[TAMPER]);
  opt->zLabelCp1250 = static_cast<int>(values[Z_LABEL_CP1250]);
  return 0;
}

int extendPrinterDir(const std::string& dir, int more, int tamper, int zLabelCp1250, Printer* p,
                     int* days, std::string* error) {
  MakeOptions opt;
  if (readRecipe(dir, &opt, error)) return 1;
  *days = opt.days;
  if (more < 1 || opt.days + more > kMaxDays) {
    *error = "--extend " + std::to_string(more) + ": the printer has " + std::to_string(opt.days) +
             " days, at most " + std::to_string(kMaxDays) + " in all";
    return 1;
  }
  // A switch may name one of the new days, unless one still ahead was recorded for it.
  auto newDay = [&](int wanted, int* recorded, const char* name) {
    // Zero means the switch was not given; the recorded day then stays.
    if (!wanted) return true;
    // With 10 days made and --extend 5, days 11 to 15 are allowed. If the recipe already names 12,
    // a day not made yet, another is refused, as the field holds one day only. A recorded day up
    // to 10 may be overwritten: its journal is already there and is not moved again.
    if (wanted <= opt.days || wanted > opt.days + more || *recorded > opt.days) {
      *error = std::string(name) + " " + std::to_string(wanted) + ": not one of the new days " +
               std::to_string(opt.days + 1) + "-" + std::to_string(opt.days + more);
      if (*recorded > opt.days) *error += " (journal " + std::to_string(*recorded) + " has it)";
      return false;
    }
    *recorded = wanted;
    return true;
  };
  if (!newDay(tamper, &opt.tamper, "--tamper") ||
      !newDay(zLabelCp1250, &opt.zLabelCp1250, "--z-label-cp1250"))
    return 1;

  // The whole printer as make-printer makes it with every day, made beside it; the new
  // files move over once the old ones prove to be its first days.
  Scratch made{dir + "/.extend-XXXXXX"};
  // mkdtemp puts the real name into the string itself, over the X's.
  if (!mkdtemp(made.path.data())) {
    *error = made.path + ": " + strerror(errno);
    // Cleared so that Scratch does not try to remove a directory that was not made.
    made.path.clear();
    return 1;
  }
  MakeOptions all = opt;
  all.days = opt.days + more;
  if (makePrinterDir(made.path, all, p, error)) return 1;
  std::string oldKey, newKey, oldImage, newImage;
  if (!readAll(dir + "/printer.key", &oldKey) || !readAll(made.path + "/printer.key", &newKey) ||
      oldKey != newKey) {
    *error = dir + ": printer.key is not the key of the printer " + kRecipeFile + " describes";
    return 1;
  }
  // A failed open needs no check here: the string stays empty and imageMismatch refuses it by its
  // size.
  readAll(dir + "/eprom.bin", &oldImage);
  readAll(made.path + "/eprom.bin", &newImage);
  if (std::string why = imageMismatch(oldImage, newImage, opt.days); !why.empty()) {
    *error = dir + ": " + why + "; not extended";
    return 1;
  }

  fs::path from(made.path), to(dir);
  // The old journals are neither compared nor replaced; only those of the new days come over.
  for (int z = opt.days + 1; z <= all.days; ++z) {
    const std::string name = journal::journalFileName(p->dkp, z);
    if (moveFile(from / "ej" / name, to / "ej" / name, error)) return 1;
  }
  // The image moves after the journals and the file system. If one of those moves fails, the old
  // image and the old recipe still agree, so the same command can be run again and its renames
  // replace what had already moved.
  if (moveFileSystem(from / "fs", to / "fs", error) ||
      moveFile(from / "eprom.bin", to / "eprom.bin", error))
    return 1;
  // The new day count and the switches just used become the starting point of the next extension.
  return writeRecipe(dir, all, error);
}

}  // namespace kuv
