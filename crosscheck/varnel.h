// varnel-sk: decides whether one journal file belongs to a fiscal memory image and is
// untouched. The readers below work on streams so that they can be fed from files,
// child process pipes or memory alike.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "journal/journal.h"
#include "journal/lines.h"

namespace varnel {

// The cross-check reads journals, gpg's status lines and ostrel-sk's output in the
// journal reader's pieces.
using journal::kPieceMax;
using journal::PieceReader;

// The identity of one side: `eprom` (fiscal memory) or `ej` (journal file).
struct identity_t {
  std::string filename;
  std::string fiscalID;
  std::string keyID;
  int znumInternal = 0;
  int znumExternal = 0;
  std::optional<std::string> sigHash;  // "=" and four base64 characters, when found
  int sigOK = 0;
  std::string fingerprint;  // fiscal memory side: the imported key's, 40 hexadecimal digits
  bool layout = false;      // journal side: the file has the journal layout, nothing else
};

// What `gpg --verify` reported, beyond the values the report shows.
struct verify_t {
  int exitStatus = -1;
  int goodSigs = 0;                // GOODSIG lines
  std::vector<std::string> valid;  // fingerprints of VALIDSIG lines
  int failures = 0;                // BADSIG, ERRSIG, ERROR and their kin
};

// A signature counts only when gpg ended well and saw exactly one good signature, made by
// the fiscal memory's key, and nothing went wrong on the way.
bool signatureGood(const verify_t* v, const identity_t* eprom);

// The part of a printer user ID ("mf.DKP@...") after the first "." up to the next "@".
std::string fiscalIdFromUid(std::string_view uid);

// importEjKey without the file name part: the Z label, the DKP and the digest of the
// embedded key block, taken from the signed text only; the signature hash from the
// signature block's checksum line only; and whether the file has the journal layout.
// Fed the journal's pieces one by one, so that a reader that takes more from the same
// pass (the audit) reads the values as varnel-sk does.
class JournalScan {
 public:
  explicit JournalScan(identity_t* ej) : ej_(ej) {}
  void add(std::string_view piece);
  // The stream ended: sets what only the whole file tells.
  void finish();

 private:
  identity_t* ej_;
  std::optional<std::string> dkp_;
  std::optional<std::string> sigHash_;
  journal::LayoutCheck layout_;
  journal::KeyBlockReader keyBlock_;
  bool wholeLines_ = true;
};

// The JournalScan of a whole stream.
void scanJournal(PieceReader* in, identity_t* ej);

// Status output of `gpg --import`: key ID and DKP of the imported key.
void readImportStatus(PieceReader* in, identity_t* eprom);

// Status output of `gpg --verify`: signing key, DKP, signature verdict as the status lines
// alone give it, and into *v what signatureGood() needs.
void readVerifyStatus(PieceReader* in, identity_t* ej, verify_t* v);

// Output of `ostrel-sk -s N`: the signature hash kept in the Z record.
void readSigHash(PieceReader* in, identity_t* eprom);

// The report's four checks, in their order; failedChecks sets the bit of each that fails.
enum { CHECK_OWNER = 1, CHECK_ZNUMBER = 2, CHECK_SIGHASH = 4, CHECK_CONTENT = 8 };
int failedChecks(const identity_t* eprom, const identity_t* ej);

// Prints the report and returns the exit code: 0 when every check passed, else 2.
int report(const identity_t* eprom, const identity_t* ej, std::FILE* out);

// The whole tool, as main runs it.
int run(int argc, char** argv);

}  // namespace varnel
