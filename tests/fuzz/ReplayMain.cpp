// Runs a fuzz target once over every file of the folders and files named on the
// command line, for builds without libFuzzer: the seed corpus then serves as an
// ordinary regression test of the target's checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size);
// Defined by the targets that prepare the process once.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int *argc, char ***argv);
// Defined by the targets that can tell whether their seeds reached what they are
// meant to reach; nonzero when they did not (the target no longer gets anywhere).
extern "C" __attribute__((weak)) int FuzzSeedsCheck();

namespace {

int RunFile(const std::filesystem::path &path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return 1;
    }
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    namespace fs = std::filesystem;
    if (LLVMFuzzerInitialize != nullptr) {
        LLVMFuzzerInitialize(&argc, &argv);
    }
    int failures = 0;
    int inputs = 0;
    for (int i = 1; i < argc; ++i) {
        const fs::path arg = argv[i];
        std::vector<fs::path> files;
        if (fs::is_directory(arg)) {
            for (const auto &entry : fs::directory_iterator(arg)) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.push_back(arg);
        }
        for (const fs::path &file : files) {
            failures += RunFile(file);
            ++inputs;
        }
    }
    std::printf("%d inputs run\n", inputs);
    if (FuzzSeedsCheck != nullptr && FuzzSeedsCheck() != 0) {
        return 1;
    }
    return failures == 0 && inputs > 0 ? 0 : 1;
}
