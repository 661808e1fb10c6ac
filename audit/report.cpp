/*
 * Turns the findings of one audit run into the results people and programs read: a one-line
 * statement, a text report, a JSON report and an exit status. Control starts with applyVisit,
 * which folds the outcome of a visit into the list of journals and is the one function here that
 * changes the run. reconcile then compares the journals with the closings of the fiscal memory,
 * and the output functions read the run together with that result. So applyVisit has to come
 * before reconcile, and both arguments of an output function have to stem from the same run. The
 * texts come from one table per language, while the JSON and the body of the text report stay in
 * English.
 */
#include "audit/report.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>

#include "audit/jsonwriter.h"
#include "codec/codepage.h"
#include "journal/filename.h"

namespace audit {

namespace {

// A single number prints as "Z 5", a span as "Z 1-365".
std::string zRange(unsigned first, unsigned last) {
  return first == last ? "Z " + std::to_string(first)
                       : "Z " + std::to_string(first) + "-" + std::to_string(last);
}

// "SHA1" as RNP names it, "SHA-1" as people write it.
std::string digestName(const std::string& rnpName) {
  // The hyphen goes in only when the first digit directly follows "SHA": "SHA256" has it at index
  // 3 and becomes "SHA-256". A name that already has the hyphen has its digit at index 4 and
  // passes unchanged, as does a name without digits.
  size_t digit = rnpName.find_first_of("0123456789");
  if (rnpName.rfind("SHA", 0) == 0 && digit == 3) return "SHA-" + rnpName.substr(3);
  return rnpName;
}

// The statement's and the reasons' words in each language.
struct Words {
  // The tables below fill these fields by position, and all have the same type. A new field
  // therefore needs its text at the same place in every table: a swapped entry would compile and
  // print the wrong words, and one left out at the end would be a null pointer.
  const char* noRecords;
  const char* notTrustworthy;
  const char* journalMissing;
  const char* noZRecord;
  const char* heldTwice;
  const char* complete;
  const char* unreadable;
  const char* extraContent;
  const char* noChainDigest;
  const char* chainBrokenAt;  // line, document
  const char* anotherPrinter;
  const char* badSignature;
  const char* noSignature;
  const char* keyMismatch;
  const char* dkpMismatch;
  // The number of the label comes first and that of the file name second; reason() passes them in
  // that order.
  const char* zMismatch;  // label, name
  const char* noRecord;
  const char* sigHashMismatch;
  const char* notFetched;
  const char* journalNotFetched;
};

constexpr Words kEnglish = {
    "no Z records in the fiscal memory",
    "NOT TRUSTWORTHY",
    "journal missing",
    "no Z record in the fiscal memory",
    "Z record held twice in the fiscal memory",
    "complete",
    "unreadable: ",
    "more than its one signed message",
    "chain broken: no chain digest",
    "chain broken at line %ld, document %ld",
    "journal of another printer",
    "bad signature",
    "no signature",
    "not the fiscal memory's key",
    "DKP is not the fiscal memory's",
    "Z number of label (%d) and name (%d) differ",
    "no Z record",
    "signature hash is not the Z record's",
    "not fetched from the printer",
    "journal not fetched",
};

// Patterns here need the same conversions in the same order as the English ones, because reason()
// passes the same arguments whatever the language. A sentence that would want the numbers the
// other way round has to be reworded.
constexpr Words kSlovak = {
    "vo fiskálnej pamäti nie je žiadna denná uzávierka",
    "NEDÔVERYHODNÝ",
    "kontrolný záznam chýba",
    "vo fiskálnej pamäti chýba denná uzávierka",
    "denná uzávierka je vo fiskálnej pamäti dvakrát",
    "úplné",
    "nečitateľný: ",
    "viac než jedna podpísaná správa",
    "reťazec porušený: bez kontrolného súčtu reťazca",
    "reťazec porušený na riadku %ld, doklad %ld",
    "kontrolný záznam inej tlačiarne",
    "neplatný podpis",
    "bez podpisu",
    "kľúč nie je kľúčom fiskálnej pamäte",
    "DKP nie je DKP fiskálnej pamäte",
    "číslo uzávierky v zázname (%d) a v názve súboru (%d) sa líšia",
    "bez dennej uzávierky vo fiskálnej pamäti",
    "kontrolný kód podpisu nie je kódom dennej uzávierky",
    "nestiahnutý z tlačiarne",
    "kontrolný záznam sa nepodarilo stiahnuť",
};

// Any language other than Slovak gets the English table.
const Words& words(Lang lang) {
  return lang == Lang::Sk ? kSlovak : kEnglish;
}

// The pattern is picked at run time from a table, so the argument types must be kept in step with
// its %ld and %d by hand.
template <typename... Args>
std::string format(const char* pattern, Args... args) {
  // snprintf cuts a longer text to 255 bytes and still terminates it, so a pattern that grows past
  // this loses its end without an error.
  char text[256];
  std::snprintf(text, sizeof text, pattern, args...);
  return text;
}

// "4 genuine"; in Slovak the noun follows the number: 1 pravý, 2-4 pravé, else pravých.
std::string genuineCount(int n, Lang lang) {
  if (lang == Lang::En) return std::to_string(n) + " genuine";
  return std::to_string(n) + (n == 1 ? " pravý" : n >= 2 && n <= 4 ? " pravé" : " pravých");
}

// Has no form for one journal, since statement() asks only for Z numbers in rec.duplicates, which
// have at least two.
std::string journalCount(int n, Lang lang) {
  if (lang == Lang::En) return std::to_string(n) + " journals";
  return std::to_string(n) + (n >= 2 && n <= 4 ? " kontrolné záznamy" : " kontrolných záznamov");
}

// The prefix is repeated for each item: 7 and 200 with "Z " give "Z 7, Z 200". An empty list reads
// "none", so a line of the report never ends blank.
template <typename T>
std::string listText(const std::vector<T>& items, const char* prefix) {
  if (items.empty()) return "none";
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += ", ";
    out += prefix;
    // The choice is made at compile time because std::to_string does not accept a string; an
    // ordinary if would not compile for the lists of file names.
    if constexpr (std::is_same_v<T, std::string>)
      out += i;
    else
      out += std::to_string(i);
  }
  return out;
}

}  // namespace

// The set drops repeats and fixes the order, so the result does not depend on the order of the
// journals. Names are normalised before they go in; signatures with SHA1 and SHA256 give "SHA-1,
// SHA-256".
std::string digestAlgorithms(const AuditRun& run) {
  std::set<std::string> names;
  for (const auto& j : run.journals)
    if (j.signatureSeen && !j.hash.empty()) names.insert(digestName(j.hash));
  std::string all;
  for (const auto& n : names) all += (all.empty() ? "" : ", ") + n;
  return all;
}

std::string groupedFingerprint(const std::string& fp) {
  std::string out;
  // A length that is no multiple of four leaves a shorter last group, as substr stops at the end
  // of the string.
  for (size_t i = 0; i < fp.size(); i += 4) out += (i ? " " : "") + fp.substr(i, 4);
  return out;
}

// Judges only how journals and Z records match up. A lone journal with a bad signature leaves all
// these lists empty, which is why exitStatus() looks at the journals as well.
bool Reconciliation::complete() const {
  return missing.empty() && duplicates.empty() && withoutRecord.empty() && foreign.empty() &&
         gaps.empty() && recordedTwice.empty();
}

// Works by number from both sides: the closings are counted per Z number, the journals are grouped
// by the Z number they claim, and the two maps are then compared. The result holds copies of
// numbers and names, so it does not change when the run changes later.
Reconciliation reconcile(const AuditRun& run) {
  Reconciliation rec;
  const auto& closings = run.printer.fm.closings;
  // An ordered map, so its first and last keys are the range of the records, whatever order the
  // closings come in.
  std::map<unsigned, int> recorded;
  for (const auto& z : closings) ++recorded[z.number];
  if (!recorded.empty()) {
    rec.first = recorded.begin()->first;
    rec.last = recorded.rbegin()->first;
    // The printer numbers its closings from 1 without a gap.
    for (unsigned n = 1; n < rec.last; ++n)
      if (!recorded.count(n)) rec.gaps.push_back(n);
    // Leading gaps belong to the range too. Records 3, 4 and 6 give the gaps 1, 2 and 5, and the
    // range becomes 1-6 instead of 3-6.
    if (rec.first > 1) rec.first = 1;
  }
  // The pointers lead into run.journals and serve only within this call.
  std::map<unsigned, std::vector<const JournalReport*>> claims;
  for (const auto& j : run.journals) {
    // The test for a positive number comes before the cast, as a negative one would turn into a
    // huge Z number. Journals that claim none are left out of the matching by number but can still
    // enter the lists below.
    if (j.claimedZ() > 0) claims[static_cast<unsigned>(j.claimedZ())].push_back(&j);
    // These tests are independent of each other and of the claim, so one journal can stand in
    // several lists.
    if (j.problems & kNoZRecord) rec.withoutRecord.push_back(j.file);
    // Another printer's: its key, its DKP or both are not this fiscal memory's.
    if (j.problems & (kForeignPrinter | kKeyMismatch | kDkpMismatch)) rec.foreign.push_back(j.file);
  }
  // Each number is visited once however often it is recorded, so it adds at most one to the
  // genuine count. Two journals for one number add nothing, even if both are genuine. Numbers that
  // are gaps do not occur here and are thus not reported as missing journals too.
  for (const auto& [n, count] : recorded) {
    if (count > 1) rec.recordedTwice.push_back(n);
    auto it = claims.find(n);
    if (it == claims.end())
      rec.missing.push_back(n);
    else if (it->second.size() == 1 && it->second[0]->genuine())
      ++rec.genuine;
  }
  // Taken from the claims and not from the records, so two journals with the same Z number are
  // listed even when no record has that number.
  for (const auto& [n, files] : claims)
    if (files.size() > 1) rec.duplicates.push_back(n);
  return rec;
}

// A journal can have several problem bits; the order of the tests decides which one is named. One
// with both a broken chain and a bad signature is reported by its chain. Moving a test changes the
// statement and both reports' wording, while the full set of codes is printed elsewhere.
std::string reason(const JournalReport& j, Lang lang) {
  const Words& w = words(lang);
  const unsigned p = j.problems;
  // What DIR may hold of it is not what the printer holds: no other finding counts first.
  if (p & kNotFetched) return w.notFetched;
  if (p & kUnreadable) return w.unreadable + j.detail;
  if (p & kExtraSignedContent) return w.extraContent;
  if (p & kChainBroken) {
    if (j.failedLine == 0) return w.noChainDigest;
    return format(w.chainBrokenAt, j.failedLine, j.changedDocument);
  }
  if (p & kForeignPrinter) return w.anotherPrinter;
  if (p & kBadSignature) return w.badSignature;
  if (p & kNoSignature) return w.noSignature;
  if (p & kKeyMismatch) return w.keyMismatch;
  if (p & kDkpMismatch) return w.dkpMismatch;
  if (p & kZMismatch) return format(w.zMismatch, j.z, j.zName);
  if (p & kNoZRecord) return w.noRecord;
  if (p & kSigHashMismatch) return w.sigHashMismatch;
  // Reached when none of the bits tested above is set.
  return "";
}

// Builds the head from the record range and the genuine count, then adds one item per finding.
// With records 1 to 3, a genuine journal for 1, a badly signed one for 2 and none for 3, it reads
// "Z 1-3: 1 genuine; Z 2: NOT TRUSTWORTHY (bad signature); Z 3: journal missing".
std::string statement(const AuditRun& run, const Reconciliation& rec, Lang lang) {
  const Words& w = words(lang);
  std::string head = run.printer.fm.closings.empty()
                         ? std::string(w.noRecords)
                         : zRange(rec.first, rec.last) + ": " + genuineCount(rec.genuine, lang);
  // Items in Z order; files that stand for no Z number last, by name.
  std::multimap<unsigned, std::string> items;
  // The largest unsigned value sorts after every real Z number. Entries with equal keys keep the
  // order of insertion, so these files appear in the order of run.journals, which is sorted by
  // name.
  const unsigned kNoNumber = ~0u;
  std::map<unsigned, int> journals;
  for (const auto& j : run.journals) {
    // Counted before genuine journals are skipped, since the text for duplicates needs the number
    // of all journals that claim the Z number.
    if (j.claimedZ() > 0) ++journals[static_cast<unsigned>(j.claimedZ())];
    if (j.genuine()) continue;
    std::string who = j.claimedZ() > 0 ? "Z " + std::to_string(j.claimedZ()) : j.file;
    items.emplace(j.claimedZ() > 0 ? static_cast<unsigned>(j.claimedZ()) : kNoNumber,
                  who + ": " +
                      (j.problems & kNotFetched
                           ? std::string(w.journalNotFetched)
                           : w.notTrustworthy + std::string(" (") + reason(j, lang) + ")"));
  }
  for (unsigned n : rec.missing)
    items.emplace(n, "Z " + std::to_string(n) + ": " + w.journalMissing);
  for (unsigned n : rec.duplicates)
    items.emplace(n, "Z " + std::to_string(n) + ": " + journalCount(journals[n], lang));
  for (unsigned n : rec.gaps) items.emplace(n, "Z " + std::to_string(n) + ": " + w.noZRecord);
  for (unsigned n : rec.recordedTwice)
    items.emplace(n, "Z " + std::to_string(n) + ": " + w.heldTwice);
  // "complete" needs both no findings and at least one record; without records the head alone
  // already says so.
  if (items.empty() && !run.printer.fm.closings.empty()) return head + "; " + w.complete;
  std::string out = head;
  for (const auto& [n, text] : items) out += "; " + text;
  return out;
}

void applyVisit(AuditRun* run) {
  const Visit& v = run->visit;
  // Without a visit the run stays exactly as the audit left it.
  if (!v.made) return;
  std::set<std::string> held(v.held.begin(), v.held.end());
  for (auto& j : run->journals) j.held = held.count(j.file) > 0;
  // Runs after the held marks are set, because it takes the mark back from a copy that the printer
  // no longer vouches for.
  for (const auto& miss : v.notFetched) {
    auto it = std::find_if(run->journals.begin(), run->journals.end(),
                           [&](const JournalReport& j) { return j.file == miss.file; });
    if (it != run->journals.end()) {
      // An earlier visit's copy: audited all the same, but it is not the printer's.
      it->problems |= kNotFetched;
      it->held = false;
      it->notes.push_back("the printer lists another copy, which could not be fetched: " +
                          miss.why);
      continue;
    }
    // An entry with no file behind it, so that the journal still counts in reconcile() and appears
    // in the reports. Its Z number can come only from the name. With stored false, writeInputs()
    // leaves it out and printText() shows zName.
    JournalReport j;
    j.file = miss.file;
    j.zName = journal::zNumberOfFileName(miss.file);
    j.problems = kNotFetched;
    j.detail = miss.why;
    j.stored = false;
    // May move the whole vector, so the iterator from the search must not be used after this; the
    // next round searches again.
    run->journals.push_back(std::move(j));
  }
  // New entries were appended at the end. Sorting restores the order by name that statement()
  // relies on for files without a Z number.
  std::stable_sort(run->journals.begin(), run->journals.end(),
                   [](const JournalReport& a, const JournalReport& b) { return a.file < b.file; });
}

std::string filesByZ(const std::vector<std::string>& files, const char* none) {
  if (files.empty()) return none;
  std::vector<int> numbers;
  // A file whose name gives no Z number is left out of the ranges but still counts in the total.
  for (const auto& f : files)
    if (int z = journal::zNumberOfFileName(f); z > 0) numbers.push_back(z);
  std::sort(numbers.begin(), numbers.end());
  std::string ranges;
  for (size_t i = 0; i < numbers.size();) {
    // Extends the run while the next number is equal or one higher, so repeats do not split it.
    // For 1, 2, 2, 4 the first run ends at index 2 and the result is "4 (Z 1-2, 4)".
    size_t k = i;
    while (k + 1 < numbers.size() && numbers[k + 1] <= numbers[k] + 1) ++k;
    ranges += (ranges.empty() ? "Z " : ", ") + std::to_string(numbers[i]);
    if (numbers[k] != numbers[i]) ranges += "-" + std::to_string(numbers[k]);
    i = k + 1;
  }
  return std::to_string(files.size()) + (ranges.empty() ? "" : " (" + ranges + ")");
}

// Both checks are needed: a journal can fail with every Z number matched, and a journal can be
// missing while all those present are genuine.
int exitStatus(const AuditRun& run, const Reconciliation& rec) {
  for (const auto& j : run.journals)
    if (!j.genuine()) return 2;
  return rec.complete() ? 0 : 2;
}

std::string isoTime(time_t t) {
  std::tm tm{};
  localtime_r(&t, &tm);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &tm);
  // Minutes east of UTC, kept below one day so that the hours fit two digits. The sign is written
  // apart from the absolute values: -210 gives "-03:30", and an offset of -30 would lose its sign
  // if it came from the hours, which are 0.
  int offset = static_cast<int>(tm.tm_gmtoff / 60 % (24 * 60));
  char zone[16];
  std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset < 0 ? '-' : '+', std::abs(offset) / 60,
                std::abs(offset) % 60);
  return std::string(text) + zone;
}

// Quiet prints the statement alone. The language applies to that last line only; the reasons given
// per journal above it are in English.
void printText(const AuditRun& run, const Reconciliation& rec, Detail detail, std::FILE* out,
               Lang lang) {
  const fiscalmemory_t& fm = run.printer.fm;
  if (detail != Detail::Quiet) {
    std::string digests = digestAlgorithms(run);
    std::fprintf(out, "Printer    DKP %s, tax ID %s\n", fm.dkp.c_str(), fm.taxId.c_str());
    std::string owner;
    // Empty owner lines are skipped, so no stray separators appear. The text is converted from
    // code page 852, as the output is UTF-8.
    for (const auto& line : fm.owner)
      if (!line.empty()) owner += (owner.empty() ? "" : " / ") + cp852ToUtf8(line);
    std::fprintf(out, "Owner      %s\n",
                 owner.empty() ? "(none in the fiscal memory)" : owner.c_str());
    std::fprintf(out, "Key        %s\n", groupedFingerprint(run.printer.eprom.fingerprint).c_str());
    std::fprintf(
        out,
        "           %s, signatures %s; accepted as legacy cryptography for this key only,\n"
        "           the key package and the Z records' signature hashes anchor the trust\n",
        run.keyAlgorithm.c_str(), digests.empty() ? "none seen" : digests.c_str());
    if (run.secondOpinion) {
      if (run.disagreements.empty())
        std::fprintf(out, "Second     %s agrees on every signature\n", run.secondEngine.c_str());
      else
        std::fprintf(out, "Second     %s DISAGREES on %s\n", run.secondEngine.c_str(),
                     listText(run.disagreements, "").c_str());
    }
    std::fprintf(out, "Z records  %zu", fm.closings.size());
    // Without closings the range is still 0 to 0 and would print as a Z number that does not
    // exist.
    if (!fm.closings.empty()) std::fprintf(out, " (%s)", zRange(rec.first, rec.last).c_str());
    std::fprintf(out, "\nJournals   %zu\n", run.journals.size());
    if (const Visit& v = run.visit; v.made) {
      std::fprintf(out, "Visit      fiscal memory: %s", cellsText(v).c_str());
      if (v.lineRate > 0) std::fprintf(out, "; line rate: %d baud", v.lineRate);
      std::fprintf(
          out,
          "\n           journals: %zu fetched, %zu held from an earlier visit, %zu not fetched\n",
          v.fetched.size(), v.held.size(), v.notFetched.size());
    }
    std::fputs("\n", out);
    for (const auto& j : run.journals) {
      // Problems lists only the journals that failed; Every lists the genuine ones too.
      if (j.genuine() && detail != Detail::Every) continue;
      // Of a journal not fetched only the name tells its Z number.
      const int shownZ = j.stored ? j.z : j.zName;
      // Zero means that no number is known, hence the question mark.
      std::string z = shownZ ? "Z " + std::to_string(shownZ) : "Z ?";
      std::string text = j.genuine()                ? "GENUINE"
                         : j.problems & kNotFetched ? "NOT FETCHED: " + j.detail
                                                    : "NOT TRUSTWORTHY: " + reason(j);
      if (j.held) text += " (held from an earlier visit)";
      std::string codes;
      // Bit i of the problems belongs to problemCode(i). All the codes are printed here, while the
      // text above names only the first reason.
      for (int i = 0; i < kProblemCount; ++i)
        if (j.problems & (1u << i))
          codes += (codes.empty() ? "" : " ") + std::string(problemCode(i));
      std::fprintf(out, "%s  %s  %s\n", j.file.c_str(), z.c_str(), text.c_str());
      if (!codes.empty()) std::fprintf(out, "    problems: %s\n", codes.c_str());
      // Leading spaces of the document's first line are cut. In a line of spaces only,
      // find_first_not_of returns npos, and substr would throw on it; the min turns it into the
      // size, which gives an empty text.
      if (j.changedDocument)
        std::fprintf(out, "    document %ld begins at line %ld: %s\n", j.changedDocument,
                     j.changedDocumentLine,
                     cp852ToUtf8(j.changedDocumentText.substr(
                                     std::min(j.changedDocumentText.find_first_not_of(' '),
                                              j.changedDocumentText.size())))
                         .c_str());
      for (const auto& n : j.notes) std::fprintf(out, "    note: %s\n", n.c_str());
    }
    std::fprintf(out, "\nReconciliation\n");
    std::fprintf(out, "  missing journals:              %s\n", listText(rec.missing, "Z ").c_str());
    std::fprintf(out, "  duplicate journals:            %s\n",
                 listText(rec.duplicates, "Z ").c_str());
    std::fprintf(out, "  journals without a Z record:   %s\n",
                 listText(rec.withoutRecord, "").c_str());
    std::fprintf(out, "  journals of another printer:   %s\n", listText(rec.foreign, "").c_str());
    std::fprintf(out, "  gaps in the Z records:         %s\n", listText(rec.gaps, "Z ").c_str());
    std::fprintf(out, "  Z records held twice:          %s\n\n",
                 listText(rec.recordedTwice, "Z ").c_str());
  }
  std::fprintf(out, "%s\n", statement(run, rec, lang).c_str());
}

namespace {

// Adds one key to the object that the caller has open. Of the journals not fetched only the names
// are written; the reason for each stands with the journal itself or in its notes.
void writeVisit(const Visit& v, JsonWriter* w) {
  w->key("visit").beginObject().key("port").value(v.port);
  w->key("whole_image").value(v.wholeImage);
  w->key("cells_read").beginArray();
  for (const CellRange& c : v.cells)
    w->beginObject().key("first").value(c.first).key("last").value(c.last).endObject();
  w->endArray();
  w->key("line_rate");
  // An unknown rate is written as null, so that a reader does not take 0 for a measured value.
  if (v.lineRate > 0)
    w->value(v.lineRate);
  else
    w->null();
  w->key("compressed").value(v.compressed);
  w->key("line_bytes").value(static_cast<long long>(v.lineBytes));
  w->array("journals_fetched", v.fetched).array("journals_held", v.held);
  w->key("journals_not_fetched").beginArray();
  for (const auto& m : v.notFetched) w->value(m.file);
  w->endArray().endObject();
}

void writePrinter(const AuditRun& run, JsonWriter* w) {
  const fiscalmemory_t& fm = run.printer.fm;
  w->key("printer").beginObject();
  w->key("dkp").value(fm.dkp).key("tax_id").value(fm.taxId);
  w->key("owner").beginArray();
  // Each owner line stays an element of its own here, where the text report joins them with a
  // slash.
  for (const auto& line : fm.owner)
    if (!line.empty()) w->value(cp852ToUtf8(line));
  w->endArray();
  w->key("key_fingerprint").value(run.printer.eprom.fingerprint);
  w->key("key_algorithm").value(run.keyAlgorithm);
  std::string digests = digestAlgorithms(run);
  w->key("digest_algorithm");
  if (digests.empty())
    w->null();
  else
    w->value(digests);
  w->key("z_records").value(static_cast<long long>(fm.closings.size()));
  w->endObject();
}

// What the audit holds to, beyond what the three tools decide.
void writePolicy(JsonWriter* w) {
  // Fixed text that does not depend on the run. It has to be changed by hand when the checks it
  // describes change.
  w->key("policy").beginObject();
  w->key("legacy_cryptography")
      .value(
          "DSA-1024 with SHA-1 accepted at any signature date, for the fiscal memory's key only");
  w->key("trust_anchor")
      .value(
          "the key comes from the fiscal memory's key package, and each journal's signature "
          "checksum must equal the one its Z record keeps");
  w->key("stricter_than_varnel_sk").beginArray();
  for (const char* rule : {"exactly one signed message per file, nothing but its header and "
                           "closing line around it",
                           "the key embedded in the signed text is the fiscal memory's key package",
                           "the DKP lines of the signed text are the fiscal memory's DKP",
                           "the Z label line, the file name and a Z record agree",
                           "the digest chain is checked as brenna.lua checks it"})
    w->value(rule);
  w->endArray().endObject();
}

// Every file read, with its SHA-256.
void writeInputs(const AuditRun& run, JsonWriter* w) {
  w->key("inputs").beginArray();
  w->beginObject().key("file").value("eprom.bin").key("sha256").value(run.epromSha256).endObject();
  // Entries added for journals that could not be fetched have no file and so no digest; they are
  // passed over.
  for (const auto& j : run.journals) {
    if (!j.stored) continue;
    w->beginObject().key("file").value(j.file).key("sha256");
    if (j.sha256.empty())
      w->null();
    else
      w->value(j.sha256);
    w->endObject();
  }
  w->endArray();
}

// Values that are not known are written as null and their keys kept, so each journal has the same
// keys within one report. The visit flag adds one more key, for all journals or for none.
void writeJournal(const JournalReport& j, bool visit, JsonWriter* w) {
  w->beginObject();
  w->key("file").value(j.file);
  w->key("z");
  if (j.z)
    w->value(j.z);
  else
    w->null();
  w->key("verdict").value(j.genuine() ? "genuine" : "not_trustworthy");
  w->key("chain_valid").value(j.chainValid);
  w->key("last_valid_line").value(j.lastValid);
  w->key("first_changed_document");
  if (j.changedDocument) {
    w->beginObject().key("number").value(j.changedDocument);
    w->key("line").value(j.changedDocumentLine);
    w->key("first_line").value(cp852ToUtf8(j.changedDocumentText)).endObject();
  } else {
    w->null();
  }
  w->key("signature_valid").value(j.signatureValid);
  w->key("crosscheck_ok").value(j.crosscheckOk);
  w->key("signed_at");
  // Without a signature there is no signing time, and converting the number would yield a date
  // that looks real.
  if (j.signatureSeen)
    w->value(isoTime(static_cast<time_t>(j.signedAt)));
  else
    w->null();
  w->key("problems").beginArray();
  for (int i = 0; i < kProblemCount; ++i)
    if (j.problems & (1u << i)) w->value(problemCode(i));
  w->endArray();
  w->key("detail");
  if (j.detail.empty())
    w->null();
  else
    w->value(j.detail);
  w->array("notes", j.notes);
  if (visit) w->key("held_from_earlier_visit").value(j.held);
  w->endObject();
}

// Opens no object of its own: the six lists become keys at the top level of the report.
void writeReconciliation(const Reconciliation& rec, JsonWriter* w) {
  w->array("missing_journals", rec.missing).array("duplicate_journals", rec.duplicates);
  w->array("journals_without_z_record", rec.withoutRecord).array("foreign_journals", rec.foreign);
  w->array("z_record_gaps", rec.gaps).array("z_records_held_twice", rec.recordedTwice);
}

}  // namespace

// Each helper writes its keys into the one object opened here, so the order of the calls is the
// order of the keys. The second opinion and the visit are left out entirely when there was none.
std::string jsonReport(const AuditRun& run, const Reconciliation& rec, const std::string& version) {
  JsonWriter w;
  w.beginObject();
  w.key("schema").value(kSchema);
  w.key("tool").beginObject().key("name").value("vamor-audit").key("version").value(version);
  w.key("signature_engine").value(run.engine).endObject();
  w.key("created").value(isoTime(run.created));
  if (run.secondOpinion) {
    w.key("second_opinion").beginObject().key("engine").value(run.secondEngine);
    w.array("disagreements", run.disagreements).endObject();
  }
  if (run.visit.made) writeVisit(run.visit, &w);
  writePrinter(run, &w);
  writePolicy(&w);
  writeInputs(run, &w);
  w.key("journals").beginArray();
  for (const auto& j : run.journals) writeJournal(j, run.visit.made, &w);
  w.endArray();
  writeReconciliation(rec, &w);
  // Uses the default language, so the JSON has the English statement even when printText() is
  // given another.
  w.key("statement").value(statement(run, rec));
  // Derived from exitStatus(), so the verdict in the file and the status for the same run cannot
  // disagree.
  w.key("verdict").value(exitStatus(run, rec) == 0 ? "genuine_and_complete" : "problems_found");
  w.endObject();
  return w.text();
}

}  // namespace audit
