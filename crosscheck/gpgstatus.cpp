/*
 * Splits gpg status lines so that a non-empty result has at least two fields, keyword included.
 */
#include "crosscheck/gpgstatus.h"

#include "journal/lines.h"

namespace varnel {

std::vector<std::string_view> statusFields(std::string_view line) {
  std::vector<std::string_view> f = journal::splitFields(line, " \r\n");
  if (f.size() < 2 || f[0] != "[GNUPG:]") return {};
  return f;
}

}  // namespace varnel
