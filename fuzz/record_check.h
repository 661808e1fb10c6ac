// What every answer record must hold after a command or vamorAnswer, whatever came in.
#pragma once

#include <cstdlib>
#include <cstring>

#include "vamorctl/vamorctl.h"

namespace fuzzcheck {

inline void require(bool ok) {
  if (!ok) std::abort();
}

inline void checkRecord(const AnswerRecord& rec) {
  require(memchr(rec.text, '\0', sizeof rec.text) != nullptr);
  require(rec.fieldCount >= 0 && rec.fieldCount < VAMOR_FIELD_SLOTS);
  require(rec.fields[rec.fieldCount].value == nullptr);
  for (int i = 0; i < rec.fieldCount; ++i) {
    const char* v = rec.fields[i].value;
    require(v >= rec.split && rec.fields[i].length >= 0 &&
            v + rec.fields[i].length <= rec.split + VAMOR_ANSWER_LEN);
    require(v[rec.fields[i].length] == '\0');
  }
  require(rec.result.message != nullptr);
}

}  // namespace fuzzcheck
