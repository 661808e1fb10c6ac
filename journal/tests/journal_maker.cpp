/*
 * Builds one day's journal in memory and returns its raw lines together with what a reader should
 * find in them. The identity lines, the documents and the key trailer go into one signed text,
 * which the journal writer then frames with header and signature block. Beside that text a second
 * list holds the normalised lines in the same order, and the expected content and line numbers are
 * worked out from it at the end. Random data comes from one generator seeded by the options, so
 * the order of the draws is part of the result.
 */
#include "journal/tests/journal_maker.h"

#include <openssl/evp.h>

#include <cstdio>
#include <random>

#include "codec/base64.h"
#include "journal/writer.h"

namespace journal_maker {

namespace {

// The buffer has four characters for each started group of three bytes and one to spare: a 20-byte
// digest gets 4 * 7 + 1 = 29 and is cut back to the length b64enc returns. A negative return gives
// an empty string.
std::string base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = b64enc(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
                 out.size());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

// The signed text through the journal writer, with what the tests look at kept beside it:
// each line's normalised form and where the chain digests stand.
struct Writer {
  // text and content run in step: content[i] belongs to line i of text. Lines put into text
  // directly must be copied to content before the next add, or later entries and chain indexes
  // shift.
  journal::SignedText text;
  std::vector<std::string> content;  // per signed-text line
  std::vector<size_t> chainAt;       // signed-text index of each "@REGX=" line

  // trailing: blanks the printer leaves after the text; they do not enter the digest.
  void add(const std::string& line, int trailing = 0) {
    // content takes the line as passed, so a caller gives blanks through trailing and not inside
    // the line; otherwise the expected form would keep blanks that normalising removes.
    text.add(line + std::string(static_cast<size_t>(trailing), ' '));
    content.push_back(line);
  }
  void add(const std::vector<std::string>& lines) {
    for (const auto& l : lines) add(l);
  }
  void separator() { add(std::string(journal::kLineWidth, '-')); }
  // The digest line is made by the journal writer, so it is read back from the end of the text to
  // keep content in step.
  void chain() {
    text.chainDigest();
    content.emplace_back(journal::normalise(text.lines().back()));
    chainAt.push_back(content.size() - 1);
  }
};

// Fills the gap so that the line is 44 wide: "SPOLU" and "12.34" get 34 blanks between them. Texts
// that are too long still get one blank, and the line then runs past 44.
std::string padded(const std::string& left, const std::string& right) {
  size_t used = left.size() + right.size();
  return left + std::string(used < 44 ? 44 - used : 1, ' ') + right;
}

}  // namespace

std::vector<std::string> packed(journal::Group group, const std::string& data) {
  return journal::packedGroup(group, data);
}

// Each line enters the digest followed by CR LF, the last one too, whatever line end the file is
// later joined with. SHA-1 gives 20 bytes, hence 28 characters.
std::string chainValue(const std::vector<std::string>& normalisedLines) {
  // Computed here directly, independent of the journal reader's digest.
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  for (const auto& l : normalisedLines) {
    EVP_DigestUpdate(ctx, l.data(), l.size());
    EVP_DigestUpdate(ctx, "\r\n", 2);
  }
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_DigestFinal_ex(ctx, md, &len);
  EVP_MD_CTX_free(ctx);
  return base64(std::string(reinterpret_cast<char*>(md), len));
}

std::string join(const std::vector<std::string>& lines, bool crlf) {
  return journal::joinLines(lines, crlf ? "\r\n" : "\n");
}

Journal make(const Options& o) {
  Journal j;
  Writer w;
  std::mt19937 rng(o.seed);
  char buf[128];
  int tb = o.trailingBlanks ? 1 : 0;

  const std::vector<std::string> owner = {"Potraviny u \xe6tefana",  // code page 852 letters
                                          "Hlavn\xa0 12, Bratislava", "I\xacO: 12345678"};
  const std::vector<std::string> further = {
      "\xd2"
      "akujeme za n\xa0kup"};
  w.text.identity("2020123456", owner, further);
  // identity wrote straight into text, so its lines are copied here, before the first add.
  for (const auto& l : w.text.lines()) w.content.emplace_back(journal::normalise(l));

  // Amounts are whole hundredths and are split only for printing: 1234 prints as 12.34.
  long total = 0;
  for (int d = 1; d <= o.documents; ++d) {
    // The last document is the closing report, even when it is the only one. Otherwise the first
    // is the opening document and those between are sales: three documents give one sale.
    bool closing = d == o.documents;
    bool receipt = !closing && d > 1 && o.transactions;
    w.add("        Potraviny u \xe6tefana", 3 * tb);
    w.add("Hlavn\xa0 12, Bratislava");
    if (closing) {
      w.add(journal::zLabelLine(o.zNumber));
      std::snprintf(buf, sizeof buf, "%ld.%02ld", total / 100, total % 100);
      w.add(padded("Obrat", buf));
    } else if (d == 1) {
      w.add(
          "Za\x9f"
          "iatok d\xe5"
          "a");
      w.add("- nefisk\xa0lny doklad -");  // a document line that starts with "-"
    } else {
      std::snprintf(buf, sizeof buf, "Pokladni\x9fn\xec doklad \x9f. %04d", d);
      w.add(buf);
      std::string record = "1;" + std::to_string(d) + ";2026.05.14;\n";
      int items = 1 + static_cast<int>(rng() % 6);
      long sum = 0;
      for (int i = 0; i < items; ++i) {
        long price = 10 + static_cast<long>(rng() % 5000);
        sum += price;
        std::snprintf(buf, sizeof buf, "%ld.%02ld A", price / 100, price % 100);
        std::string name = "Tovar \xa7lt\xec " + std::to_string(rng() % 1000);
        // The draw is made even when tb is 0, so switching trailing blanks off leaves the later
        // random values as they were.
        w.add(padded(name, buf), static_cast<int>(rng() % 2) * tb);
        record += "2;" + name + ";" + std::to_string(price) + ";1;A;\n";
      }
      total += sum;
      std::snprintf(buf, sizeof buf, "%ld.%02ld", sum / 100, sum % 100);
      w.add(padded("SPOLU", buf));
      record += "9;" + std::to_string(sum) + ";\n";
      // Without transactions the record is built and dropped. When it is kept, the packing below
      // takes it from the back of j.records.
      if (receipt) j.records.push_back(record);
    }
    for (const auto& extra : o.extraDocumentLines) w.add(extra);
    w.add("              " + std::string(journal::kDkpPrefix) + o.dkp);
    w.add("MF", tb);
    w.separator();
    if (receipt) {
      w.add(packed(journal::Group::Transactions, j.records.back()));
      w.separator();
    }
    std::string image(2904, '\0');
    // Steps of 1 to 8 leave up to seven zero bytes between the random ones.
    for (size_t i = 0; i < image.size(); i += 1 + rng() % 8)
      image[i] = static_cast<char>(rng() & 0xFF);
    w.add(packed(journal::Group::Registers, image));
    // The digest comes after the register slices, so a change in them breaks this document's own
    // chain line.
    w.chain();
    w.separator();
  }

  std::string key(400, '\0');
  for (auto& c : key) c = static_cast<char>(rng() & 0xFF);
  // The trailer's line count is up to the writer, so its start is noted first and its lines are
  // copied to content afterwards.
  const size_t trailerAt = w.text.lines().size();
  w.text.keyTrailer(o.dkp,
                    std::span(reinterpret_cast<const unsigned char*>(key.data()), key.size()));
  for (size_t i = trailerAt; i < w.text.lines().size(); ++i)
    w.content.emplace_back(journal::normalise(w.text.lines()[i]));

  const unsigned char fingerprint[journal::kFingerprintSize] = {
      0x1A, 0x2B, 0x3C, 0x4D, 0x5E, 0x6F, 0x70, 0x81, 0x92, 0xA3,
      0xB4, 0xC5, 0xD6, 0xE7, 0xF8, 0x09, 0x1A, 0x2B, 0x3C, 0x4D};
  const auto header = journal::keyHeader({2026, 5, 14, 7, 58, 2, true},
                                         "mf." + o.dkp + "@0a1b2c3d4e5f.example.sk", fingerprint);
  // A signature block of the right shape; no test verifies it.
  const std::vector<std::string> signature = {
      "iEYEARECAAYFAkoMG1gACgkQ3X0d+Kh5UHcSmACfQm1pZ4oFJHh0NKs2WbGZqTr4",
      "Gm0An1P3i4lJmW8ZsBqUdcQmt3k8ZkVn", "=Q2dK"};
  j.lines =
      journal::journalLines(header, w.text.lines(), signature, {2026, 5, 14, 20, 1, 13, true});

  const long first = journal::kSignedTextFirstLine;
  j.firstContentLine = first;
  j.signatureLine = first + static_cast<long>(w.text.lines().size());
  // content gets one entry per raw line; those outside the signed text stay empty. Signed-text
  // index i lands at first - 1 + i, which is line number first + i.
  j.content.assign(j.lines.size(), std::string());
  for (size_t i = 0; i < w.content.size(); ++i)
    j.content[static_cast<size_t>(first - 1) + i] = w.content[i];
  for (size_t at : w.chainAt) j.chainLines.push_back(first + static_cast<long>(at));
  return j;
}

}  // namespace journal_maker
