/*
 * Builds journal files and key entries as lists of lines. SignedText collects the printed lines,
 * escapes them and feeds the chain digest as they arrive, so its methods must be called in file
 * order. Its lines() go into journalLines, which sets them between key header, signature and
 * closing time, and joinLines turns the result into bytes. canonical() gives the text the
 * signature covers, so it has to be taken after the last line is added.
 */
#include "journal/writer.h"

#include <zlib.h>

#include <cstdio>

#include "codec/armor.h"
#include "codec/base64.h"
#include "journal/values.h"

namespace journal {

std::string stampText(const Stamp& s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d %02d:%02d:%02d %s", s.year, s.month, s.day, s.hour,
                s.minute, s.second, s.dst ? "CEST" : "CET");
  return buf;
}

std::array<std::string, 4> keyHeader(const Stamp& created, std::string_view uid,
                                     std::span<const unsigned char, kFingerprintSize> fp) {
  std::array<std::string, 4> out{std::string(kCreatedPrefix) + stampText(created),
                                 std::string(kUidPrefix) + std::string(uid),
                                 std::string(kKeyPrefix), "    "};
  for (size_t i = 0; i < kFingerprintSize; i += 2) {
    char group[8];
    std::snprintf(group, sizeof group, " %02X%02X", fp[i], fp[i + 1]);
    // Bytes 0 to 9 fill the third line and 10 to 19 the fourth, whose four blanks stand under
    // "Key:".
    out[i < kFingerprintSize / 2 ? 2 : 3] += group;
  }
  return out;
}

namespace {

std::string base64(std::span<const unsigned char> data) {
  // Four characters for each full group of three, plus 8 for a padded last group and the
  // terminating zero: 5 bytes give 12, of which 8 become text.
  std::string text(data.size() / 3 * 4 + 8, '\0');
  int n = b64enc(data.data(), data.size(), text.data(), text.size());
  text.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return text;
}

}  // namespace

std::vector<std::string> armorLines(std::span<const unsigned char> data, size_t width) {
  const std::string text = base64(data);
  std::vector<std::string> lines;
  // The width must not be 0, or the loop would not advance. A multiple of four lets KeyBlockReader
  // decode each line on its own.
  for (size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
  lines.push_back(armorChecksum(data.data(), data.size()));
  return lines;
}

std::vector<std::string> publicKeyBlock(std::span<const unsigned char> key, size_t width) {
  std::vector<std::string> lines = {std::string(kPublicKeyBegin), ""};
  for (auto& l : armorLines(key, width)) lines.push_back(std::move(l));
  lines.emplace_back(kPublicKeyEnd);
  return lines;
}

std::vector<std::string> keyEntry(const Stamp& created, std::string_view uid,
                                  std::span<const unsigned char, kFingerprintSize> fingerprint,
                                  std::span<const unsigned char> keyPackage, size_t width) {
  const auto header = keyHeader(created, uid, fingerprint);
  std::vector<std::string> lines(header.begin(), header.end());
  lines.emplace_back();
  for (auto& l : publicKeyBlock(keyPackage, width)) lines.push_back(std::move(l));
  return lines;
}

std::string zLabelLine(int z, bool cp1250) {
  char number[16];
  std::snprintf(number, sizeof number, "%04d", z);
  std::string line(cp1250 ? kZLabel1250 : kZLabel852);
  const size_t used = line.size() + std::string_view(number).size();
  line.append(used < kLineWidth ? kLineWidth - used : 1, ' ');
  return line + number;
}

std::vector<std::string> groupLines(Group group, std::string_view base64) {
  std::vector<std::string> lines;
  for (size_t at = 0, i = 0; at < base64.size(); at += 64, ++i) {
    std::string prefix = group == Group::Registers ? "@REG" + std::to_string(i) + "="
                                                   : std::string(kTransactionPrefix);
    lines.push_back(prefix + std::string(base64.substr(at, 64)));
  }
  return lines;
}

std::vector<std::string> packedGroup(Group group, std::string_view data) {
  // compressBound gives the largest possible output, so one call is enough. compress2 then sets
  // size to the real length; on failure size 0 leads to no group lines at all.
  uLongf size = compressBound(data.size());
  std::vector<unsigned char> z(size);
  if (compress2(z.data(), &size, reinterpret_cast<const Bytef*>(data.data()), data.size(), 9) !=
      Z_OK)
    size = 0;
  z.resize(size);
  return groupLines(group, base64(z));
}

void SignedText::add(std::string_view line) {
  std::string disk = line.starts_with('-') ? "- " + std::string(line) : std::string(line);
  // The digest is fed from the escaped form, as the line stands in the file, while the signature
  // covers the unescaped text.
  chain_.addLine(normalise(disk));
  lines_.push_back(std::move(disk));
}

void SignedText::separator() {
  add(std::string(kLineWidth, '-'));
}

void SignedText::chainDigest() {
  // The value is taken before add runs, so the digest line does not cover itself but does enter
  // the next digest.
  add(std::string(kChainPrefix) + chain_.value());
}

void SignedText::identity(std::string_view taxId, std::span<const std::string> owner,
                          std::span<const std::string> further) {
  add(std::string(kTaxIdPrefix) + std::string(taxId));
  // Owner lines beyond the three markers are dropped; with fewer, the remaining markers are not
  // written.
  for (size_t i = 0; i < owner.size() && i < kOwnerMarkers.size(); ++i)
    add(std::string(kOwnerMarkers[i]) + owner[i]);
  for (size_t i = 0; i < further.size(); ++i)
    add("@ADA=" + std::to_string(i + 1) + ";0;1;" + further[i]);
  separator();
}

void SignedText::keyTrailer(std::string_view dkp, std::span<const unsigned char> key) {
  add("");
  add(dkp);
  // add escapes the block's begin and end lines, which gives the begin line the form of kKeyBegin
  // that KeyBlockReader looks for.
  add(publicKeyBlock(key, kJournalArmorWidth));
  add("");
}

std::string SignedText::canonical() const {
  std::string out;
  for (size_t i = 0; i < lines_.size(); ++i) {
    std::string_view l = lines_[i];
    // add escapes each line that starts with a hyphen, so "- " at the start here is always an
    // escape: "- - a" goes back to "- a".
    if (l.starts_with("- ")) l.remove_prefix(2);
    while (!l.empty() && (l.back() == ' ' || l.back() == '\t')) l.remove_suffix(1);
    // CR LF goes between lines only, so the text ends in one just when its last line is blank.
    if (i) out += "\r\n";
    out += l;
  }
  return out;
}

std::vector<std::string> journalLines(const std::array<std::string, 4>& header,
                                      const std::vector<std::string>& signedText,
                                      const std::vector<std::string>& signatureArmor,
                                      const Stamp& closed) {
  std::vector<std::string> file(header.begin(), header.end());
  file.emplace_back();
  file.emplace_back(kSignedMessage);
  file.emplace_back(kHashHeader);
  file.emplace_back();
  file.insert(file.end(), signedText.begin(), signedText.end());
  file.emplace_back(kSignatureBegin);
  file.emplace_back(kSignatureVersion);
  file.emplace_back();
  file.insert(file.end(), signatureArmor.begin(), signatureArmor.end());
  file.emplace_back(kSignatureEnd);
  file.emplace_back();
  file.push_back(std::string(kClosedPrefix) + stampText(closed));
  return file;
}

std::string joinLines(const std::vector<std::string>& lines, std::string_view end) {
  std::string out;
  for (const auto& l : lines) {
    out += l;
    // The last line gets its line end too, unlike in canonical().
    out += end;
  }
  return out;
}

}  // namespace journal
