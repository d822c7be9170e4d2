// vedlactl --tills on four simulated registers, each on a line of its own paced at a
// real speed, against the same command on one of them. Lines work at the same time,
// so four tills should take little longer than one.
//
//   bench_tills [--baud B] [--pause MS] [--sim PATH]
//       (defaults: 38400, the default 50 ms between records, vedla-sim beside it)
//
// Targets: the whole-table read of four tills at most 1.1 times the read of one;
// write --only-changed --verify of 12 rows to four tills at most 1.3 times the same
// to one. The reads take about as long as one whole-table read each (minutes at
// 38400 bit/s with the default pause).
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "cli/Vedlactl.h"
#include "sim/SimProcess.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kTills = 4;

struct Measured {
    double seconds = 0;
    int status = 0;
};

Measured Run(const std::string &name, const std::vector<std::string> &args) {
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const Clock::time_point started = Clock::now();
    Measured m;
    m.status = vedla::cli::RunVedlactl(args, vedla::cli::Streams{devNull, devNull, 2});
    m.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    close(devNull);
    std::printf("%-46s exit %d  %8.2f s\n", name.c_str(), m.status, m.seconds);
    std::fflush(stdout);
    return m;
}

// The table of `from` with the prices of 12 rows spread over it set from `base`.
bool ChangePrices(const std::string &from, const std::string &to, int base) {
    vedla::ArticleTable table;
    if (vedla::ImportArticleFile(from, table).end != vedla::FileEnd::Complete) {
        return false;
    }
    for (int i = 0; i < 12; ++i) {
        table.SetCell(vedla::Column::Price, 1 + i * 250, std::to_string(base + i) + ".99");
    }
    return vedla::ExportArticleFile(to, table).end == vedla::FileEnd::Complete;
}

}  // namespace

int main(int argc, char **argv) {
    long baud = 38400;
    std::string pause;
    std::string simPath = (std::filesystem::path(argv[0]).parent_path() / "vedla-sim").string();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--baud") {
            baud = std::strtol(argv[i + 1], nullptr, 10);
        } else if (option == "--pause") {
            pause = argv[i + 1];
        } else if (option == "--sim") {
            simPath = argv[i + 1];
        }
    }
    // The runs keep their journal and history, and the tills their files, in a folder
    // of the benchmark's, never the user's.
    char keep[] = "/tmp/vedla-bench-tills-XXXXXX";
    if (mkdtemp(keep) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd() {
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } removed{keep};
    const std::string dir = keep;
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);

    const std::string baudText = std::to_string(baud);
    std::vector<std::unique_ptr<vedla::SimProcess>> sims;
    std::string all;
    std::string one;
    for (int i = 1; i <= kTills; ++i) {
        sims.push_back(std::make_unique<vedla::SimProcess>());
        std::string error;
        if (!sims.back()->Start(simPath, {"--baud", baudText}, "", &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        const std::string line =
            "till" + std::to_string(i) + " " + sims.back()->SlavePath() + " 38400 1\n";
        all += line;
        if (i == 1) {
            one = line;
        }
    }
    auto tillsFile = [&dir](const std::string &name, const std::string &text) {
        const std::string path = dir + "/" + name;
        FILE *file = std::fopen(path.c_str(), "w");
        if (file != nullptr) {
            std::fputs(text.c_str(), file);
            std::fclose(file);
        }
        return path;
    };
    const std::string oneTill = tillsFile("one.txt", one);
    const std::string fourTills = tillsFile("four.txt", all);
    auto args = [&pause](const std::string &tills, std::vector<std::string> command) {
        std::vector<std::string> line = {"-q", "-y", "--tills", tills};
        if (!pause.empty()) {
            line.insert(line.end(), {"--pause", pause});
        }
        line.insert(line.end(), command.begin(), command.end());
        return line;
    };

    std::printf("vedlactl --tills against %d vedla-sim at %ld bit/s, %s ms between records\n",
                kTills, baud, pause.empty() ? "50" : pause.c_str());
    auto failed = [](const Measured &m) {
        if (m.status != 0) {
            std::fprintf(stderr, "vedlactl ended with status %d; no figures\n", m.status);
        }
        return m.status != 0;
    };
    const Measured readOne = Run("read, 1 till", args(oneTill, {"read", "-o", dir + "/one"}));
    if (failed(readOne)) {
        return 1;
    }
    const Measured readFour = Run("read, 4 tills", args(fourTills, {"read", "-o", dir + "/four"}));
    if (failed(readFour)) {
        return 1;
    }
    // Twelve prices changed for the one till, then twelve others for all four: each
    // till's base in the history differs from its list in 12 rows.
    const std::string first = dir + "/first.txt";
    const std::string second = dir + "/second.txt";
    if (!ChangePrices(dir + "/one/till1.txt", first, 10) ||
        !ChangePrices(dir + "/one/till1.txt", second, 50)) {
        std::fprintf(stderr, "the read gave no whole article file\n");
        return 1;
    }
    const Measured writeOne = Run("write --only-changed --verify, 1 till",
                                  args(oneTill, {"write", first, "--only-changed", "--verify"}));
    if (failed(writeOne)) {
        return 1;
    }
    const Measured writeFour =
        Run("write --only-changed --verify, 4 tills",
            args(fourTills, {"write", second, "--only-changed", "--verify"}));
    if (failed(writeFour)) {
        return 1;
    }
    std::printf("read, 4 tills: %.3f of 1 till (target 1.1)\n", readFour.seconds / readOne.seconds);
    std::printf("write --only-changed --verify of 12 rows, 4 tills: %.3f of 1 till (target 1.3)\n",
                writeFour.seconds / writeOne.seconds);
    return 0;
}
