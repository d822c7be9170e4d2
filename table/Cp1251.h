// Conversion between UTF-8 (source files, the Qt side) and Windows-1251 (the
// program's own text), through glibc's iconv.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vedla {

// UTF-8 to Windows-1251. Returns nothing when the text is not valid UTF-8 or holds a
// character that Windows-1251 cannot represent.
std::optional<std::string> TryToCp1251(std::string_view utf8);

// UTF-8 to Windows-1251 for texts known to be representable (the program's fixed
// texts); aborts on a text that is not, which is a programming error.
std::string ToCp1251(std::string_view utf8);

// Windows-1251 to UTF-8. Every byte has a meaning except 0x98, which becomes U+FFFD.
std::string ToUtf8(std::string_view cp1251);

}  // namespace vedla
