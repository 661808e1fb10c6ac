// The audit of one journal file against the fiscal memory, in this process: the chain
// check as brenna.lua decides it, the signature through the Verifier, the cross-check as
// varnel-sk decides it, and the stricter checks of the audit. Each file is read once, as
// a stream, for all of them; of its text only the signed message is kept, for the engine.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "audit/signature.h"
#include "crosscheck/varnel.h"
#include "eprom/fiscalmemory.h"

namespace audit {

// The problem codes of the report, in their fixed order.
enum Problem : unsigned {
  kChainBroken = 1u << 0,
  kBadSignature = 1u << 1,
  kNoSignature = 1u << 2,
  kKeyMismatch = 1u << 3,
  kDkpMismatch = 1u << 4,
  kZMismatch = 1u << 5,
  kSigHashMismatch = 1u << 6,
  kNoZRecord = 1u << 7,
  kForeignPrinter = 1u << 8,
  kExtraSignedContent = 1u << 9,
  kUnreadable = 1u << 10,
  kNotFetched = 1u << 11,  // listed by the printer on a visit, but it never arrived
};
inline constexpr int kProblemCount = 12;
// "chain_broken", ... for bit i.
const char* problemCode(int i);

// The fiscal memory as every journal is held against it.
struct PrinterContext {
  fiscalmemory_t fm;
  varnel::identity_t eprom;  // the fiscal memory side as varnel-sk has it: key ID, the DKP of
                             // the key's user ID
  std::string packageID;     // varnel-sk's ID of the key package, as of an embedded key block
  std::map<unsigned, size_t> lastRecord;  // Z number: its last record in fm.closings
  const zrecord_t* record(int z) const;   // nullptr when there is none
};

// Fills the context from a fiscal memory read whole.
void makeContext(PrinterContext* p);

struct JournalReport {
  std::string file;
  std::string sha256;
  int z = 0;      // from the Z label line of the signed text; 0 when there is none
  int zName = 0;  // from the file name; 0 when it holds none
  bool chainValid = false;
  long lastValid = 0, failedLine = 0;
  long changedDocument = 0, changedDocumentLine = 0;
  std::string changedDocumentText;         // code page 852
  std::string chainStored, chainComputed;  // at the mismatch: the digest in the file, the one due
  bool signatureValid = false;
  bool crosscheckOk = false;
  bool signatureSeen = false;  // a signature was found, valid or not
  int64_t signedAt = 0;        // its creation time
  std::string hash;            // its digest algorithm
  unsigned problems = 0;
  std::string detail;  // why the file is unreadable, or what the engine said
  std::vector<std::string> notes;
  // On a visit: the printer listed it as DIR held it already, so it was not fetched again.
  bool held = false;
  // False for a journal not fetched of which DIR holds no copy: nothing was read.
  bool stored = true;

  bool genuine() const { return problems == 0; }
  // The Z number the file stands for: its label's, else its name's; 0 when neither.
  int claimedZ() const { return z != 0 ? z : zName; }
};

JournalReport auditJournal(const std::string& dir, const std::string& name,
                           const PrinterContext& printer, Verifier* verifier);

}  // namespace audit
