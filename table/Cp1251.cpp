#include "table/Cp1251.h"

#include <iconv.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace vedla {
namespace {

// Runs iconv over the whole input; returns nothing on an invalid or unconvertible
// sequence. A converter descriptor is opened per call: the conversions are rare
// (fixed texts, edited cells) and this keeps them thread-safe.
std::optional<std::string> Convert(const char *to, const char *from, std::string_view in) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        return std::nullopt;
    }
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
    out.resize(out.size() - dstLeft);
    return out;
}

}  // namespace

std::optional<std::string> TryToCp1251(std::string_view utf8) {
    return Convert("WINDOWS-1251", "UTF-8", utf8);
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
    std::string out;
    for (char c : cp1251) {
        auto piece = Convert("UTF-8", "WINDOWS-1251", std::string_view(&c, 1));
        out += piece ? *piece : std::string("\xEF\xBF\xBD");
    }
    return out;
}

}  // namespace vedla
