/*
 * Converts text between Windows-1251 and UTF-8. Towards UTF-8 the text goes through iconv whole,
 * and byte by byte if that fails. The other way, Utf8Check first establishes that the text is well
 * formed, DecodeAt then takes it apart without checks, and a table gives the byte of each
 * character. The table is filled once by sending single bytes through the same iconv conversion,
 * so both directions agree.
 */
#include "table/Cp1251.h"

#include <iconv.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace vedla {
namespace {

// Runs iconv over the whole input; returns nothing on an invalid or unconvertible
// sequence. A converter descriptor is opened per call, which keeps the calls
// thread-safe.
std::optional<std::string> Convert(const char *to, const char *from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
    // A Windows-1251 byte becomes at most three bytes of UTF-8, so four per byte leaves room and
    // one call is enough.
    std::string out(in.size() * 4 + 4, '\0');
    char *src = const_cast<char *>(in.data());
    std::size_t srcLeft = in.size();
    char *dst = out.data();
    std::size_t dstLeft = out.size();
    std::size_t rc = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
    iconv_close(cd);
    if (rc == static_cast<std::size_t>(-1)) {
        return std::nullopt;
    }
    // dstLeft counts the bytes not written. One Cyrillic letter gets a buffer of 8, leaves 6 and
    // is cut to 2.
    out.resize(out.size() - dstLeft);
    return out;
}

// Decodes one UTF-8 character of a valid sequence starting at `at`.
char32_t DecodeAt(std::string_view utf8, std::size_t &at) {
    const auto lead = static_cast<unsigned char>(utf8[at++]);
    // The lead byte alone gives the length, and no bounds are checked, so the caller must pass
    // valid text. 0xD0 0x90 gives 0x10, then (0x10 << 6) | 0x10 = 0x410.
    int more = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
    char32_t code = more == 0   ? lead
                    : more == 1 ? (lead & 0x1Fu)
                    : more == 2 ? (lead & 0x0Fu)
                                : (lead & 0x07u);
    for (; more > 0; --more) {
        code = (code << 6) | (static_cast<unsigned char>(utf8[at++]) & 0x3Fu);
    }
    return code;
}

// The Windows-1251 byte of every character below U+10000 that has one, as iconv
// converts the 256 bytes; 0 for none (NUL itself is handled apart).
const std::vector<uint8_t> &ByteOfCharacter() {
    static const std::vector<uint8_t> table = [] {
        std::vector<uint8_t> bytes(0x10000, 0);
        for (int b = 1; b < 256; ++b) {
            const char c = static_cast<char>(b);
            auto utf8 = Convert("UTF-8", "WINDOWS-1251", std::string_view(&c, 1));
            if (!utf8 || utf8->empty()) {
                continue;  // 0x98 has no character
            }
            std::size_t at = 0;
            const char32_t code = DecodeAt(*utf8, at);
            // Taken only if the byte became exactly one character that the table has room for.
            if (at == utf8->size() && code < bytes.size()) {
                bytes[code] = static_cast<uint8_t>(b);
            }
        }
        return bytes;
    }();
    return table;
}

}  // namespace

bool Utf8Check::Feed(unsigned char byte) {
    if (!valid_) {
        return false;
    }
    if (need_ > 0) {
        // The range depends on the lead byte: after 0xE0, 0x9F is refused although it is a
        // continuation byte.
        if (byte < low_ || byte > high_) {
            valid_ = false;
            return false;
        }
        --need_;
        // Only the first byte after the lead can have a narrowed range; the rest take 0x80 to
        // 0xBF.
        low_ = 0x80;
        high_ = 0xBF;
        return true;
    }
    if (byte < 0x80) {
        return true;
    }
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the refusal, as does
    // a continuation byte with no lead.
    if (byte >= 0xC2 && byte <= 0xDF) {
        need_ = 1;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        need_ = 2;
        low_ = byte == 0xE0 ? 0xA0 : 0x80;   // no overlong form
        high_ = byte == 0xED ? 0x9F : 0xBF;  // no surrogate
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        need_ = 3;
        low_ = byte == 0xF0 ? 0x90 : 0x80;   // no overlong form
        high_ = byte == 0xF4 ? 0x8F : 0xBF;  // nothing past U+10FFFF
    } else {
        valid_ = false;
    }
    return valid_;
}

std::optional<std::string> TryToCp1251(std::string_view utf8) {
    Utf8Check check;
    for (char c : utf8) {
        if (!check.Feed(static_cast<unsigned char>(c))) {
            return std::nullopt;
        }
    }
    // A text cut off inside a character passes each Feed but still has bytes due.
    if (!check.Complete()) {
        return std::nullopt;
    }
    const std::vector<uint8_t> &byteOf = ByteOfCharacter();
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t at = 0; at < utf8.size();) {
        const char32_t code = DecodeAt(utf8, at);
        // ASCII bypasses the table, which also lets NUL through: its entry is 0, the mark for no
        // byte.
        if (code < 0x80) {
            out += static_cast<char>(code);
            continue;
        }
        // The size test comes first because a four-byte character lies past the end of the table.
        if (code >= byteOf.size() || byteOf[code] == 0) {
            return std::nullopt;
        }
        out += static_cast<char>(byteOf[code]);
    }
    return out;
}

std::string ToCp1251(std::string_view utf8) {
    auto out = TryToCp1251(utf8);
    if (!out) {
        std::fprintf(stderr, "text not representable in Windows-1251\n");
        std::abort();
    }
    return *out;
}

std::string ToUtf8(std::string_view cp1251) {
    if (auto whole = Convert("UTF-8", "WINDOWS-1251", cp1251)) {
        return *whole;
    }
    // One unconvertible byte fails the whole text, so each byte is tried alone and only the
    // failing ones are replaced.
    std::string out;
    for (char c : cp1251) {
        auto piece = Convert("UTF-8", "WINDOWS-1251", std::string_view(&c, 1));
        out += piece ? *piece : std::string("\xEF\xBF\xBD");
    }
    return out;
}

}  // namespace vedla
