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

// What the one pass of the journal reader finds: the chain, the layout, and where the
// signed message lies for the signature engine.
struct FirstPass {
  journal::ChainResult chain;
  long long messageAt = -1;      // byte offset of the armor start line
  long long messageEnd = -1;     // just past the signature block's end line
  long long checksumEnd = -1;    // just past the signature checksum line
  int otherArmor = 0;            // armored blocks outside the message
  long brokenLine = 0;           // first line outside the journal layout
  bool complete = false;         // the layout ended with the "Closed: " line
  bool behindSignature = false;  // it broke only behind the signature block
  bool tooLong = false;
  long lines = 0;
};

int firstPass(JournalStream* in, FirstPass* p) {
  journal::LineReader reader(in->file());
  journal::ChainCheck chain;
  std::string line;
  long long before = 0;
  bool inMessage = false, inSignature = false;
  while (reader.next(&line)) {
    if (chain.add(line, reader.number()) == journal::Section::Broken && p->brokenLine == 0)
      p->brokenLine = reader.number();
    std::string_view t = journal::trimRight(line);
    if (p->messageAt < 0 && t == journal::kSignedMessage) {
      p->messageAt = before;
      inMessage = true;
    } else if (inMessage && t == journal::kSignatureBegin) {
      inSignature = true;
    } else if (inSignature && p->checksumEnd < 0 && t.size() == 5 && t[0] == '=') {
      p->checksumEnd = reader.consumed();
    } else if (inMessage && t == journal::kSignatureEnd) {
      p->messageEnd = reader.consumed();
      inMessage = false;
    } else if (!inMessage && journal::isArmorStart(line)) {
      ++p->otherArmor;  // another message, key or signature that OpenPGP tools would read
    }
    before = reader.consumed();
  }
  p->lines = reader.number();
  p->tooLong = reader.tooLong();
  p->complete = chain.layout().complete();
  p->behindSignature = chain.layout().broken() && chain.layout().signatureEnded();
  chain.finish(p->tooLong, &p->chain);
  return reader.failed() ? -1 : 0;
}

std::string unreadableReason(const FirstPass& p) {
  if (p.tooLong)
    return "line " + std::to_string(p.lines + 1) + " is longer than " +
           std::to_string(journal::kMaxLineLength) + " bytes";
  if (p.lines == 0) return "the file is empty";
  if (p.messageAt < 0) return "no signed message";
  if (p.brokenLine != 0)
    return "line " + std::to_string(p.brokenLine) + " is outside the journal layout";
  return "the file ends at line " + std::to_string(p.lines) + ", before the journal's end";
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

  // The journal reader: chain, layout, and where the message lies; with the file's hash.
  FirstPass p;
  JournalStream first;
  int err = first.open(path, gzip, true);
  if (err != 0) {
    r.problems = kUnreadable;
    r.detail = std::strerror(err);
    return r;
  }
  bool readFailed = firstPass(&first, &p) != 0;
  readFailed = first.drain() != 0 || readFailed;
  r.sha256 = first.sha256();
  r.chainValid = p.chain.valid && !readFailed;
  r.lastValid = p.chain.lastValid;
  r.failedLine = p.chain.failedLine;
  r.changedDocument = p.chain.changedDocument;
  r.changedDocumentLine = p.chain.changedDocumentLine;
  r.changedDocumentText = p.chain.changedDocumentText;
  r.chainStored = p.chain.stored;
  r.chainComputed = p.chain.computed;

  // The cross-check's reader: values from the signed text, the checksum line, its layout.
  varnel::identity_t ej;
  ej.filename = name;
  ej.znumExternal = r.zName;
  {
    // A held file is read again from memory; a streamed one opened anew.
    JournalStream second;
    JournalStream* in = &first;
    if (!first.held() || fseeko(first.file(), 0, SEEK_SET) != 0) {
      in = &second;
      if (second.open(path, gzip, false) != 0) readFailed = true;
    }
    if (in->file()) {
      varnel::PieceReader pieces(in->file());
      varnel::scanJournal(&pieces, &ej);
      readFailed = readFailed || pieces.failed() || in->damaged();
    }
  }
  r.z = ej.znumInternal > 0 ? ej.znumInternal : 0;
  const std::string embeddedID = ej.keyID;  // before a signature names the key
  const std::string signedDkp = ej.fiscalID;

  // The signature engine, on the message alone: the header and closing lines around it
  // are no part of it.
  SignatureResult sig;
  if (p.messageAt >= 0 && !readFailed) {
    JournalStream third;
    JournalStream* in = &first;
    long long skip = p.messageAt;
    if (first.held() && fseeko(first.file(), p.messageAt, SEEK_SET) == 0)
      skip = 0;
    else if (third.open(path, gzip, false) == 0)
      in = &third;
    else
      in = nullptr;
    if (in) {
      std::array<char, 4096> sink;
      while (skip > 0) {
        size_t n = std::fread(sink.data(), 1, std::min<long long>(skip, sink.size()), in->file());
        if (n == 0) break;
        skip -= static_cast<long long>(n);
      }
      // The signature is its base64 up to the checksum line; what stands between that and
      // the end line is no part of it, to gpg as here (the layout check names it).
      if (p.checksumEnd >= 0)
        sig = verifier->verify(in->file(), p.checksumEnd - p.messageAt,
                               std::string(journal::kSignatureEnd) + "\r\n");
      else
        sig = verifier->verify(in->file(), p.messageEnd < 0 ? -1 : p.messageEnd - p.messageAt);
    }
  }
  // Anything else armored in the file is a message of its own to an OpenPGP tool, which
  // then does not stand by the one signature either.
  r.signatureValid = sig.good && p.otherArmor == 0;
  r.signatureSeen = sig.count > 0;
  r.signedAt = sig.created;
  r.hash = sig.hash;
  if (!r.signatureValid && r.signatureSeen)
    r.detail = p.otherArmor ? "more than one message" : sig.error;

  // The cross-check exactly as varnel-sk decides it: a signature that names the fiscal
  // memory's key (good or bad) gives the key ID and DKP of that key, as gpg's status does.
  if (sig.count > 0 && sig.byKey) {
    ej.keyID = printer.eprom.keyID;
    ej.fiscalID = printer.eprom.fiscalID;
  }
  ej.sigOK = r.signatureValid && ej.layout ? 1 : 0;
  varnel::identity_t eprom = printer.eprom;
  if (const zrecord_t* rec =
          ej.znumInternal == 0
              ? (printer.fm.closings.empty() ? nullptr : &printer.fm.closings.back())
              : printer.record(ej.znumInternal))
    eprom.sigHash = rec->sigHash;
  r.crosscheckOk = !readFailed && varnel::failedChecks(&eprom, &ej) == 0;

  // The verdict, problem by problem.
  const bool unreadable = readFailed || p.tooLong || p.messageAt < 0 ||
                          (!p.complete && !p.behindSignature && p.otherArmor == 0);
  if (unreadable) {
    r.problems = kUnreadable;
    r.detail =
        readFailed ? (first.damaged() ? "damaged gzip data" : "read error") : unreadableReason(p);
    return r;
  }
  unsigned q = 0;
  if (p.otherArmor > 0 || p.behindSignature) q |= kExtraSignedContent;
  if (!ej.layout && !(q & kExtraSignedContent)) {
    q |= kUnreadable;  // a line too long for the cross-check's reader
    r.detail = "a line longer than " + std::to_string(varnel::kPieceMax) + " bytes";
  }
  if (p.chain.failedLine != 0 || (p.chain.signatureBegin && p.chain.chainLines == 0))
    q |= kChainBroken;
  if (sig.count == 0) q |= kNoSignature;
  if (sig.count > 0 && !r.signatureValid) q |= kBadSignature;
  bool otherKey = (sig.count > 0 && !sig.byKey) || embeddedID != printer.packageID;
  bool otherDkp = signedDkp != printer.fm.dkp;
  if (otherKey && otherDkp)
    q |= kForeignPrinter;
  else
    q |= (otherKey ? unsigned{kKeyMismatch} : 0u) | (otherDkp ? unsigned{kDkpMismatch} : 0u);
  if (ej.znumInternal <= 0 || ej.znumInternal != ej.znumExternal) q |= kZMismatch;
  const zrecord_t* rec = printer.record(r.claimedZ());
  if (!rec)
    q |= kNoZRecord;
  else if (!ej.sigHash || *ej.sigHash != rec->sigHash)
    q |= kSigHashMismatch;
  // Each verdict of the three tools stands behind a code of its own.
  if (!r.chainValid && !(q & (kChainBroken | kExtraSignedContent | kUnreadable))) q |= kChainBroken;
  if (!r.signatureValid && !(q & (kBadSignature | kNoSignature))) q |= kBadSignature;
  if (!r.crosscheckOk && q == 0) q |= kUnreadable;
  r.problems = q;

  if (rec && r.signatureSeen) {
    time_t t = static_cast<time_t>(r.signedAt);
    std::tm tm{};
    localtime_r(&t, &tm);
    if (tm.tm_year + 1900 != rec->year || tm.tm_mon + 1 != rec->month || tm.tm_mday != rec->day) {
      char note[128];
      std::snprintf(note, sizeof note,
                    "signed on %04d-%02d-%02d, its Z record is of %04d-%02d-%02d",
                    tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, rec->year, rec->month, rec->day);
      r.notes.emplace_back(note);
    }
  }
  return r;
}

}  // namespace audit
