// gpg's status lines as the cross-check reads them, for it and the audit's second opinion:
// how a line splits into fields, and one table of the keywords read, for the import of the
// fiscal memory's key and the verification of a journal.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace varnel {

enum class Status {
  ImportOk,  // `gpg --import`: the imported key's fingerprint
  Imported,  // `gpg --import`: the imported key's user ID, which carries the DKP
  Good,      // `gpg --verify`: a good signature; names the key and its user ID
  Bad,       // a bad signature; names the key and its user ID, and is a failure
  Valid,     // a valid signature, by the fingerprint it names
  Failure,   // anything that makes the verification fail, whatever else was seen
};

struct StatusKeyword {
  std::string_view keyword;
  Status status;
};

inline constexpr StatusKeyword kStatusKeywords[] = {
    {"IMPORT_OK", Status::ImportOk},
    {"IMPORTED", Status::Imported},
    {"GOODSIG", Status::Good},
    {"BADSIG", Status::Bad},
    {"VALIDSIG", Status::Valid},
    // A good signature by an expired or revoked key, or none that could be checked.
    {"EXPKEYSIG", Status::Failure},
    {"REVKEYSIG", Status::Failure},
    {"EXPSIG", Status::Failure},
    {"ERRSIG", Status::Failure},
    {"NO_PUBKEY", Status::Failure},
    // Damage, or more than the one signed message: "multiple plaintexts" is an ERROR.
    {"ERROR", Status::Failure},
    {"FAILURE", Status::Failure},
    {"NODATA", Status::Failure},
    {"BADARMOR", Status::Failure},
};

// The fields of a status line, split at blanks (a CR or LF ends the line): "[GNUPG:]", the
// keyword and its arguments. Empty for a line whose first field is not "[GNUPG:]" or that
// has no keyword.
std::vector<std::string_view> statusFields(std::string_view line);

// What a keyword means; nullopt for one the cross-check does not read.
constexpr std::optional<Status> statusOf(std::string_view keyword) {
  for (const StatusKeyword& k : kStatusKeywords)
    if (k.keyword == keyword) return k.status;
  return std::nullopt;
}

}  // namespace varnel
