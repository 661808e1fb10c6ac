#include "audit/journalaudit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <ctime>

#include "audit/stream.h"
#include "codec/hex.h"
#include "journal/filename.h"
#include "journal/journal.h"

namespace audit {

namespace {

constexpr const char* kCodes[kProblemCount] = {
    "chain_broken",    "bad_signature",        "no_signature",     "key_mismatch",
    "dkp_mismatch",    "z_mismatch",           "sighash_mismatch", "no_z_record",
    "foreign_printer", "extra_signed_content", "unreadable",       "not_fetched",
};

bool endsWith(std::string_view s, std::string_view suffix) {
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// What the one reading of a journal file finds: the chain and layout as the journal
// reader has them, the cross-check's values (into the identity given to readJournal), and
// the clear-signed message where OpenPGP tools find it, for the signature engine.
struct Reading {
  journal::ChainResult chain;
  long long messageAt = -1;    // byte offset of the armor start line
  long long messageEnd = -1;   // just past the signature block's end line
  long long checksumEnd = -1;  // just past the signature checksum line
  // The text from the armor start line up to the checksum line (or, with none, to the
  // end); empty when that is more than a worker holds.
  std::string message;
  bool messageHeld = true;
  int otherArmor = 0;            // armored blocks outside the message
  bool complete = false;         // the layout ended with the "Closed: " line
  bool behindSignature = false;  // it broke only behind the signature block
  bool tooLong = false;          // a line longer than the journal reader takes ended its part
  long lines = 0;                // the lines it took
  bool failed = false;           // a read error or damaged gzip data
  bool damaged = false;          // damaged gzip data
  std::string sha256;            // of the file as stored
};

// Keeps the message's text while it is needed and no more than a worker holds.
void holdMessage(Reading* p, std::string_view line, std::string_view end) {
  if (p->messageAt < 0 || p->checksumEnd >= 0 || !p->messageHeld) return;
  if (static_cast<long long>(p->message.size() + line.size() + end.size()) >
      JournalStream::kHoldLimit) {
    p->messageHeld = false;
    std::string().swap(p->message);
    return;
  }
  p->message.append(line).append(end);
}

// Reads the file once: each line to the chain check (and with it the layout and where the
// message lies), each of the cross-check's pieces to its scan. The journal reader stops at
// a line longer than it takes; the cross-check and the signature engine read on.
int readJournal(const std::string& path, bool gzip, Reading* p, varnel::JournalScan* scan) {
  JournalStream in;
  if (int err = in.open(path, gzip, true)) return err;
  journal::LineReader reader(in.file(), journal::kJournalLineParts);
  journal::ChainCheck chain;
  journal::PieceCutter pieces;
  std::string line;
  std::string_view piece;
  for (long long before = 0; reader.next(&line); before = reader.consumed()) {
    pieces.add(line, reader.lineEnd(), reader.partial());
    while (pieces.next(&piece)) scan->add(piece);
    if (reader.partial() && !p->tooLong) {
      p->tooLong = true;
      p->lines = reader.number() - 1;
    }
    journal::Armor armor = journal::Armor::None;
    if (!p->tooLong) {
      chain.add(line, reader.number());
      armor = chain.armor();
    }
    if (armor == journal::Armor::MessageBegin) p->messageAt = before;
    holdMessage(p, line, reader.lineEnd());
    if (armor == journal::Armor::Checksum) p->checksumEnd = reader.consumed();
    if (armor == journal::Armor::MessageEnd) p->messageEnd = reader.consumed();
    // Another message, key or signature that OpenPGP tools would read.
    if (armor == journal::Armor::OtherBlock) ++p->otherArmor;
  }
  scan->finish();
  if (!p->tooLong) p->lines = reader.number();
  p->complete = chain.layout().complete();
  p->behindSignature = chain.layout().broken() && chain.layout().signatureEnded();
  chain.finish(p->tooLong, &p->chain);
  p->failed = reader.failed() || in.damaged();  // the reader read to the end
  p->damaged = in.damaged();
  p->sha256 = in.sha256();
  return 0;
}

std::string unreadableReason(const Reading& p) {
  if (p.failed) return p.damaged ? "damaged gzip data" : "read error";
  if (p.tooLong)
    return "line " + std::to_string(p.lines + 1) + " is longer than " +
           std::to_string(journal::kMaxLineLength) + " bytes";
  if (p.lines == 0) return "the file is empty";
  if (p.messageAt < 0) return "no signed message";
  if (p.chain.brokenLine != 0)
    return "line " + std::to_string(p.chain.brokenLine) + " is outside the journal layout";
  return "the file ends at line " + std::to_string(p.lines) + ", before the journal's end";
}

// The signature engine on the message alone: the header and closing lines around it are
// no part of it. The signature is its base64 up to the checksum line; what stands between
// that and the end line is no part of it, to gpg as here (the layout check names it).
SignatureResult verifyMessage(const Reading& p, const std::string& path, bool gzip,
                              Verifier* verifier) {
  const std::string tail =
      p.checksumEnd >= 0 ? std::string(journal::kSignatureEnd) + "\r\n" : std::string();
  const long long end = p.checksumEnd >= 0 ? p.checksumEnd : p.messageEnd;
  const long long limit = end < 0 ? -1 : end - p.messageAt;
  if (p.messageHeld)
    return verifier->verify(std::string_view(p.message).substr(
                                0, limit < 0 ? std::string_view::npos : static_cast<size_t>(limit)),
                            tail);
  // A message longer than a worker holds, which no printer writes: the file is read again
  // up to it rather than held.
  JournalStream again;
  if (again.open(path, gzip, false) != 0) return {};
  std::array<char, 4096> sink;
  for (long long skip = p.messageAt; skip > 0;) {
    size_t n = std::fread(sink.data(), 1, std::min<long long>(skip, sink.size()), again.file());
    if (n == 0) break;
    skip -= static_cast<long long>(n);
  }
  return verifier->verify(again.file(), limit, tail);
}

void takeChain(const Reading& p, JournalReport* r) {
  const journal::ChainResult& chain = p.chain;
  r->chainValid = chain.valid && !p.failed;
  r->lastValid = chain.lastValid;
  r->failedLine = chain.failedLine;
  r->changedDocument = chain.changedDocument;
  r->changedDocumentLine = chain.changedDocumentLine;
  r->changedDocumentText = chain.changedDocumentText;
  r->chainStored = chain.stored;
  r->chainComputed = chain.computed;
}

void takeSignature(const SignatureResult& sig, const Reading& p, JournalReport* r) {
  // Anything else armored in the file is a message of its own to an OpenPGP tool, which
  // then does not stand by the one signature either.
  r->signatureValid = sig.good && p.otherArmor == 0;
  r->signatureSeen = sig.count > 0;
  r->signedAt = sig.created;
  r->hash = sig.hash;
  if (!r->signatureValid && r->signatureSeen)
    r->detail = p.otherArmor ? "more than one message" : sig.error;
}

// The cross-check exactly as varnel-sk decides it: a signature that names the fiscal
// memory's key (good or bad) gives the key ID and DKP of that key, as gpg's status does.
bool crossCheck(const PrinterContext& printer, const SignatureResult& sig, bool signatureValid,
                varnel::identity_t ej) {
  if (sig.count > 0 && sig.byKey) {
    ej.keyID = printer.eprom.keyID;
    ej.fiscalID = printer.eprom.fiscalID;
  }
  ej.sigOK = signatureValid && ej.layout ? 1 : 0;
  varnel::identity_t eprom = printer.eprom;
  if (const zrecord_t* rec =
          ej.znumInternal == 0
              ? (printer.fm.closings.empty() ? nullptr : &printer.fm.closings.back())
              : printer.record(ej.znumInternal))
    eprom.sigHash = rec->sigHash;
  return varnel::failedChecks(&eprom, &ej) == 0;
}

bool unreadable(const Reading& p) {
  return p.failed || p.tooLong || p.messageAt < 0 ||
         (!p.complete && !p.behindSignature && p.otherArmor == 0);
}

// The verdict of a readable journal, problem by problem; ej as the file has it (the key ID
// and DKP it embeds and signs).
unsigned problems(const Reading& p, const varnel::identity_t& ej, const SignatureResult& sig,
                  const PrinterContext& printer, JournalReport* r) {
  unsigned q = 0;
  if (p.otherArmor > 0 || p.behindSignature) q |= kExtraSignedContent;
  if (!ej.layout && !(q & kExtraSignedContent)) {
    q |= kUnreadable;  // a line too long for the cross-check's reader
    r->detail = "a line longer than " + std::to_string(varnel::kPieceMax) + " bytes";
  }
  if (p.chain.failedLine != 0 || (p.chain.signatureBegin && p.chain.chainLines == 0))
    q |= kChainBroken;
  if (sig.count == 0) q |= kNoSignature;
  if (sig.count > 0 && !r->signatureValid) q |= kBadSignature;
  bool otherKey = (sig.count > 0 && !sig.byKey) || ej.keyID != printer.packageID;
  bool otherDkp = ej.fiscalID != printer.fm.dkp;
  if (otherKey && otherDkp)
    q |= kForeignPrinter;
  else
    q |= (otherKey ? unsigned{kKeyMismatch} : 0u) | (otherDkp ? unsigned{kDkpMismatch} : 0u);
  if (ej.znumInternal <= 0 || ej.znumInternal != ej.znumExternal) q |= kZMismatch;
  const zrecord_t* rec = printer.record(r->claimedZ());
  if (!rec)
    q |= kNoZRecord;
  else if (!ej.sigHash || *ej.sigHash != rec->sigHash)
    q |= kSigHashMismatch;
  // Each verdict of the three tools stands behind a code of its own.
  if (!r->chainValid && !(q & (kChainBroken | kExtraSignedContent | kUnreadable)))
    q |= kChainBroken;
  if (!r->signatureValid && !(q & (kBadSignature | kNoSignature))) q |= kBadSignature;
  if (!r->crosscheckOk && q == 0) q |= kUnreadable;
  return q;
}

void noteSigningDay(const zrecord_t& rec, JournalReport* r) {
  time_t t = static_cast<time_t>(r->signedAt);
  std::tm tm{};
  localtime_r(&t, &tm);
  if (tm.tm_year + 1900 != rec.year || tm.tm_mon + 1 != rec.month || tm.tm_mday != rec.day) {
    char note[128];
    std::snprintf(note, sizeof note, "signed on %04d-%02d-%02d, its Z record is of %04d-%02d-%02d",
                  tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, rec.year, rec.month, rec.day);
    r->notes.emplace_back(note);
  }
}

}  // namespace

const char* problemCode(int i) {
  return i >= 0 && i < kProblemCount ? kCodes[i] : "";
}

const zrecord_t* PrinterContext::record(int z) const {
  if (z <= 0) return nullptr;
  auto it = lastRecord.find(static_cast<unsigned>(z));
  return it == lastRecord.end() ? nullptr : &fm.closings[it->second];
}

void makeContext(PrinterContext* p) {
  const std::string fp = hexString(p->fm.fingerprint, sizeof p->fm.fingerprint, HexCase::Upper);
  p->eprom = varnel::identity_t{};
  p->eprom.filename = "eprom.bin";
  p->eprom.fingerprint = fp;
  p->eprom.keyID = fp.substr(24);  // a version 4 key ID: the fingerprint's last 16 digits
  p->eprom.fiscalID = varnel::fiscalIdFromUid(p->fm.uid);
  p->packageID = journal::keyBlockID(p->fm.keyPackage, p->fm.keyLength);
  p->lastRecord.clear();
  for (size_t i = 0; i < p->fm.closings.size(); ++i) p->lastRecord[p->fm.closings[i].number] = i;
}

JournalReport auditJournal(const std::string& dir, const std::string& name,
                           const PrinterContext& printer, Verifier* verifier) {
  JournalReport r;
  r.file = name;
  const std::string path = dir + "/" + name;
  const bool gzip = endsWith(name, ".gz");
  r.zName = journal::zNumberOfFileName(name);

  // The one reading: chain, layout, the cross-check's values and the message.
  Reading p;
  varnel::identity_t ej;
  ej.filename = name;
  ej.znumExternal = r.zName;
  varnel::JournalScan scan(&ej);
  if (int err = readJournal(path, gzip, &p, &scan)) {
    r.problems = kUnreadable;
    r.detail = std::strerror(err);
    return r;
  }
  r.sha256 = p.sha256;
  takeChain(p, &r);
  r.z = ej.znumInternal > 0 ? ej.znumInternal : 0;

  const SignatureResult sig =
      p.messageAt >= 0 && !p.failed ? verifyMessage(p, path, gzip, verifier) : SignatureResult{};
  takeSignature(sig, p, &r);
  r.crosscheckOk = !p.failed && crossCheck(printer, sig, r.signatureValid, ej);

  if (unreadable(p)) {
    r.problems = kUnreadable;
    r.detail = unreadableReason(p);
    return r;
  }
  r.problems = problems(p, ej, sig, printer, &r);
  if (const zrecord_t* rec = printer.record(r.claimedZ()); rec && r.signatureSeen)
    noteSigningDay(*rec, &r);
  return r;
}

}  // namespace audit
