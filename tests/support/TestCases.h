// Small helpers that the table-driven tests share.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace vedla::test {

// A case's own name as the test's name.
template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<Case> &test) {
    return test.param.name;
}

// Records first..last.
inline std::vector<int32_t> Range(int32_t first, int32_t last) {
    std::vector<int32_t> records;
    for (int32_t r = first; r <= last; ++r) {
        records.push_back(r);
    }
    return records;
}

}  // namespace vedla::test
