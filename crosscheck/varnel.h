// varnel-sk: decides whether one journal file belongs to a fiscal memory image and is
// untouched. The readers below work on streams so that they can be fed from files,
// child process pipes or memory alike.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace varnel {

// Lines of files and pipes are taken in pieces of at most this many bytes.
inline constexpr size_t kPieceMax = 1023;

// The identity of one side: `eprom` (fiscal memory) or `ej` (journal file).
struct id_t {
  std::string filename;
  std::string fiscalID;
  std::string keyID;
  int znumInternal = 0;
  int znumExternal = 0;
  std::optional<std::string> sigHash;  // "=" and four base64 characters, when found
  int sigOK = 0;
};

// Reads a stream as text: CR LF arrives as LF, and a piece ends after its LF or after
// kPieceMax bytes, whichever comes first.
class PieceReader {
 public:
  explicit PieceReader(std::FILE* f) : f_(f), buf_(65536) {}
  bool next(std::string* piece);  // false at the end of the stream
  bool failed() const { return f_ && std::ferror(f_) != 0; }

 private:
  bool fill();

  std::FILE* f_;
  std::vector<char> buf_;
  size_t pos_ = 0, len_ = 0;
};

// Removes trailing blanks, tabs, LF, VT, FF and CR in place.
void rtrim(std::string* s);
// Position of the first character that is not white space (s.size() if none).
size_t ltrim(std::string_view s);

// The Z number in a journal file name: the second part of the base name without
// extension, parts split at "-" and ".". 0 when there is none.
int znumFromName(std::string_view path);

// The part of a printer user ID ("mf.DKP@...") after the first "." up to the next "@".
std::string fiscalIdFromUid(std::string_view uid);

// importEjKey without the file name part: Z label, signature hash, DKP and the digest of
// the embedded key block, from the journal text.
void scanJournal(PieceReader* in, id_t* ej);

// Status output of `gpg --import`: key ID and DKP of the imported key.
void readImportStatus(PieceReader* in, id_t* eprom);

// Status output of `gpg --verify`: signing key, DKP, signature verdict.
void readVerifyStatus(PieceReader* in, id_t* ej);

// Output of `ostrel-sk -s N`: the signature hash kept in the Z record.
void readSigHash(PieceReader* in, id_t* eprom);

// Prints the report and returns the exit code: 0 when every check passed, else 2.
int report(const id_t* eprom, const id_t* ej, std::FILE* out);

// The whole tool, as main runs it.
int run(int argc, char** argv);

}  // namespace varnel
