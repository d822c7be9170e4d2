// Short texts of result codes: one table per routine family.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vedla {

struct ResultName {
    int32_t code;
    const char *text;
};

template <std::size_t N>
const char *NameOf(const ResultName (&names)[N], int32_t code) {
    for (const ResultName &name : names) {
        if (name.code == code) {
            return name.text;
        }
    }
    return code >= 0 ? "success" : "unknown result";
}

}  // namespace vedla
