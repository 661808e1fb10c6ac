// Journal text as the window shows it.
#pragma once

#include <QString>
#include <string_view>

#include "codec/codepage.h"

namespace kestrin {

// Windows-1250 bytes (a converted journal) as Unicode.
inline QString fromCp1250(std::string_view bytes) {
  QString s;
  s.reserve(static_cast<qsizetype>(bytes.size()));
  for (char c : bytes) s.append(QChar(cp1250ToUnicode(static_cast<uint8_t>(c))));
  return s;
}

}  // namespace kestrin
