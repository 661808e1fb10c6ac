// The audit of a whole printer: reconciliation of its journals with the Z records, the
// statement of the trusted range, the text output and the JSON report.
#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "audit/journalaudit.h"
#include "audit/visit.h"

namespace audit {

inline constexpr const char* kSchema = "vamor-audit/1";

struct AuditRun {
  std::string dir;
  PrinterContext printer;
  std::string epromSha256;
  std::string keyAlgorithm;             // "DSA-1024"
  std::string engine;                   // the signature library and its version
  std::vector<JournalReport> journals;  // sorted by file name
  time_t created = 0;
  // The second opinion of gpg, when asked for.
  bool secondOpinion = false;
  std::string secondEngine;
  std::vector<std::string> disagreements;  // files the two engines judge apart
  Visit visit;                             // with -p: what crossed the link
};

// After a visit: marks the journals held from before, and adds those not fetched (to the
// copy DIR holds, or as a journal without a file); the journals stay sorted by name.
void applyVisit(AuditRun* run);

// "3 (Z 1-2, 5)": how many files, and the Z numbers their names hold; "none" for none.
std::string filesByZ(const std::vector<std::string>& files, const char* none);

// What only the whole printer shows.
struct Reconciliation {
  unsigned first = 0, last = 0;            // range of the Z records
  std::vector<unsigned> missing;           // Z records without a journal
  std::vector<unsigned> duplicates;        // Z numbers with more than one journal
  std::vector<std::string> withoutRecord;  // journals whose Z number has no Z record
  std::vector<std::string> foreign;        // journals of another printer
  std::vector<unsigned> gaps;              // numbers missing from the Z records' own sequence
  std::vector<unsigned> recordedTwice;     // numbers the fiscal memory holds more than once
  int genuine = 0;                         // Z records with exactly one journal, genuine
  bool complete() const;                   // nothing missing, doubled or out of place
};

Reconciliation reconcile(const AuditRun& run);

// The language of the texts meant for people: English on the console and in the JSON,
// Slovak (the operator's) or English in the printable report.
enum class Lang { En, Sk };

// Why a journal is not trustworthy, its first reason: "chain broken at line 480, document 12".
std::string reason(const JournalReport& j, Lang lang = Lang::En);

// "Z 1-365: 363 genuine; Z 7: NOT TRUSTWORTHY (...); Z 200: journal missing".
std::string statement(const AuditRun& run, const Reconciliation& rec, Lang lang = Lang::En);

// The digest algorithms of the signatures seen, "SHA-1" when all agree; empty when none.
std::string digestAlgorithms(const AuditRun& run);

// A fingerprint in groups of four: "5921 0DCB ED27 ...".
std::string groupedFingerprint(const std::string& fp);

// 0 when every Z record has exactly one journal and every journal is genuine, else 2.
int exitStatus(const AuditRun& run, const Reconciliation& rec);

enum class Detail { Quiet, Problems, Every };
// The text on standard output; its last line, the statement, in `lang`.
void printText(const AuditRun& run, const Reconciliation& rec, Detail detail, std::FILE* out,
               Lang lang = Lang::En);

std::string jsonReport(const AuditRun& run, const Reconciliation& rec, const std::string& version);

// ISO 8601 in the local time of the process, with its offset: "2012-06-20T09:14:05+02:00".
std::string isoTime(time_t t);

}  // namespace audit
