#include "journal/tests/journal_maker.h"

#include <openssl/evp.h>
#include <zlib.h>

#include <cstdio>
#include <random>

#include "codec/base64.h"

namespace journal_maker {

namespace {

const std::string kSeparator(44, '-');

std::string base64(const std::string& data) {
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = b64enc(reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(),
                 out.size());
  out.resize(n < 0 ? 0 : static_cast<size_t>(n));
  return out;
}

std::string deflated(const std::string& data) {
  uLongf size = compressBound(data.size());
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size,
            reinterpret_cast<const Bytef*>(data.data()), data.size(), 9);
  out.resize(size);
  return out;
}

// Collects content lines, writes them dash-escaped, and keeps the running digest.
struct Writer {
  Journal* j;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  explicit Writer(Journal* journal) : j(journal) { EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr); }
  ~Writer() { EVP_MD_CTX_free(ctx); }

  void raw(const std::string& line) {
    j->lines.push_back(line);
    j->content.emplace_back();
  }

  // trailing: blanks the printer leaves after the text; they do not enter the digest.
  void content(const std::string& line, int trailing = 0) {
    std::string escaped = (!line.empty() && line[0] == '-') ? "- " + line : line;
    raw(escaped + std::string(static_cast<size_t>(trailing), ' '));
    j->content.back() = line;
    EVP_DigestUpdate(ctx, line.data(), line.size());
    EVP_DigestUpdate(ctx, "\r\n", 2);
  }

  void chain() {
    EVP_MD_CTX* copy = EVP_MD_CTX_new();
    EVP_MD_CTX_copy_ex(copy, ctx);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(copy, md, &len);
    EVP_MD_CTX_free(copy);
    content("@REGX=" + base64(std::string(reinterpret_cast<char*>(md), len)));
    j->chainLines.push_back(static_cast<long>(j->lines.size()));
  }
};

std::string padded(const std::string& left, const std::string& right) {
  size_t used = left.size() + right.size();
  return left + std::string(used < 44 ? 44 - used : 1, ' ') + right;
}

}  // namespace

std::vector<std::string> packed(const std::string& prefix, const std::string& data, bool numbered) {
  std::string text = base64(deflated(data));
  std::vector<std::string> out;
  for (size_t at = 0, i = 0; at < text.size(); at += 64, ++i)
    out.push_back(prefix + (numbered ? std::to_string(i) + "=" : "") + text.substr(at, 64));
  return out;
}

std::string chainValue(const std::vector<std::string>& normalisedLines) {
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
  std::string out;
  for (const auto& l : lines) out += l + (crlf ? "\r\n" : "\n");
  return out;
}

Journal make(const Options& o) {
  Journal j;
  Writer w(&j);
  std::mt19937 rng(o.seed);
  char buf[128];
  int tb = o.trailingBlanks ? 1 : 0;

  w.raw("Created: 2026.05.14 07:58:02 CEST");
  w.raw("UID: mf." + o.dkp + "@0a1b2c3d4e5f.example.sk");
  w.raw("Key: 1A2B 3C4D 5E6F 7081 92A3");
  w.raw("     B4C5 D6E7 F809 1A2B 3C4D");
  w.raw("");
  w.raw("-----BEGIN PGP SIGNED MESSAGE-----");
  w.raw("Hash: SHA1");
  w.raw("");
  j.firstContentLine = static_cast<long>(j.lines.size()) + 1;
  w.content("@TIA=2020123456");
  w.content(
      "@NMA=1;0;1;Potraviny u \xe6"
      "tefana");  // code page 852 letters
  w.content("@NMA=2;0;1;Hlavn\xa0 12, Bratislava");
  w.content("@NMA=3;0;1;I\xacO: 12345678");
  w.content(
      "@ADA=1;0;1;\xd2"
      "akujeme za n\xa0kup");
  w.content(kSeparator);

  long total = 0;
  for (int d = 1; d <= o.documents; ++d) {
    bool closing = d == o.documents;
    bool receipt = !closing && d > 1 && o.transactions;
    w.content("        Potraviny u \xe6tefana", 3 * tb);
    w.content("Hlavn\xa0 12, Bratislava");
    if (closing) {
      std::snprintf(buf, sizeof buf, "%04d", o.zNumber);
      w.content(padded("Denn\xa0 uz\xa0vierka \x9f.:", buf));
      std::snprintf(buf, sizeof buf, "%ld.%02ld", total / 100, total % 100);
      w.content(padded("Obrat", buf));
    } else if (d == 1) {
      w.content(
          "Za\x9f"
          "iatok d\xe5"
          "a");
      w.content("- nefisk\xa0lny doklad -");  // a document line that starts with "-"
    } else {
      std::snprintf(buf, sizeof buf, "Pokladni\x9fn\xec doklad \x9f. %04d", d);
      w.content(buf);
      std::string record = "1;" + std::to_string(d) + ";2026.05.14;\n";
      int items = 1 + static_cast<int>(rng() % 6);
      long sum = 0;
      for (int i = 0; i < items; ++i) {
        long price = 10 + static_cast<long>(rng() % 5000);
        sum += price;
        std::snprintf(buf, sizeof buf, "%ld.%02ld A", price / 100, price % 100);
        std::string name = "Tovar \xa7lt\xec " + std::to_string(rng() % 1000);
        w.content(padded(name, buf), static_cast<int>(rng() % 2) * tb);
        record += "2;" + name + ";" + std::to_string(price) + ";1;A;\n";
      }
      total += sum;
      std::snprintf(buf, sizeof buf, "%ld.%02ld", sum / 100, sum % 100);
      w.content(padded("SPOLU", buf));
      record += "9;" + std::to_string(sum) + ";\n";
      if (receipt) j.records.push_back(record);
    }
    for (const auto& extra : o.extraDocumentLines) w.content(extra);
    w.content("              DKP: " + o.dkp);
    w.content("MF", tb);
    w.content(kSeparator);
    if (receipt) {
      for (const auto& l : packed("@TR=", j.records.back(), false)) w.content(l);
      w.content(kSeparator);
    }
    std::string image(2904, '\0');
    for (size_t i = 0; i < image.size(); i += 1 + rng() % 8)
      image[i] = static_cast<char>(rng() & 0xFF);
    for (const auto& l : packed("@REG", image, true)) w.content(l);
    w.chain();
    w.content(kSeparator);
  }

  w.content("");
  w.content(o.dkp);
  w.content("-----BEGIN PGP PUBLIC KEY BLOCK-----");
  w.content("");
  std::string key(400, '\0');
  for (auto& c : key) c = static_cast<char>(rng() & 0xFF);
  std::string keyText = base64(key);
  for (size_t at = 0; at < keyText.size(); at += 64) w.content(keyText.substr(at, 64));
  w.content("=Ab3x");
  w.content("-----END PGP PUBLIC KEY BLOCK-----");
  w.content("");
  j.signatureLine = static_cast<long>(j.lines.size()) + 1;
  w.raw("-----BEGIN PGP SIGNATURE-----");
  w.raw("Version: Vamor16 DSS/DSA");
  w.raw("");
  w.raw("iEYEARECAAYFAkoMG1gACgkQ3X0d+Kh5UHcSmACfQm1pZ4oFJHh0NKs2WbGZqTr4");
  w.raw("Gm0An1P3i4lJmW8ZsBqUdcQmt3k8ZkVn");
  w.raw("=Q2dK");
  w.raw("-----END PGP SIGNATURE-----");
  w.raw("");
  w.raw("Closed: 2026.05.14 20:01:13 CEST");
  return j;
}

}  // namespace journal_maker
