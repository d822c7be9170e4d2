// Conversion between UTF-8 (source files, the Qt side, UTF-8 article files) and
// Windows-1251 (the program's own text). Windows-1251 to UTF-8 goes through glibc's
// iconv; the way back uses a table that is itself built from iconv's answers.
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

// Strict UTF-8 checking one byte at a time: no overlong forms, no surrogates,
// nothing past U+10FFFF.
class Utf8Check {
  public:
    // Takes the next byte; false once the bytes so far are not the start of valid
    // UTF-8 (and from then on).
    bool Feed(unsigned char byte);
    // No error so far and no character left unfinished.
    bool Complete() const { return valid_ && need_ == 0; }
    bool Valid() const { return valid_; }

  private:
    bool valid_ = true;
    int need_ = 0;              // continuation bytes still due
    unsigned char low_ = 0x80;  // range of the next continuation byte
    unsigned char high_ = 0xBF;
};

}  // namespace vedla
