// A second opinion on every signature: gpg --verify-files over the journals, with the
// fiscal memory's key imported into a private home directory that is removed afterwards.
#pragma once

#include <string>
#include <vector>

#include "audit/report.h"

namespace audit {

struct SecondOpinion {
  std::string engine;                      // "gpg (GnuPG) 2.2.40"
  std::vector<std::string> disagreements;  // files whose two verdicts differ
  int runs = 0;                            // gpg processes it took
};

// Verifies every journal of the run with gpg and compares each verdict with the one of
// the signature engine. Returns 0, or 1 with the reason in *error when gpg could not be
// asked.
int gpgSecondOpinion(const AuditRun& run, SecondOpinion* opinion, std::string* error);

}  // namespace audit
