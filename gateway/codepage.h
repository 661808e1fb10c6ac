// Slovak text of the printer in its two code pages: 852 in the journal and the fiscal
// memory, Windows-1250 where the printer was told so. Sources are written in UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kuv {

enum class CodePage { cp852, cp1250 };

// Letters outside the Czech and Slovak set become "?".
std::string fromUtf8(std::string_view utf8, CodePage cp);

}  // namespace kuv
