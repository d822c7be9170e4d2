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
//
// Then a shop of 32 tills: 16 lines of two stations each. After a read of all (each
// line reads its two stations in turn), write --only-changed --verify of 12 rows to
// all 32 against the same to one till (target 1.3), and the peak memory of that run
// (target 150 MB). The two stations of a line take turns, so the figure against a
// line of two tills is printed too.
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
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
    double peakMb = 0;
};

// Runs vedlactl in a child process of its own, so that its peak memory is its own.
Measured Run(const std::string &name, const std::vector<std::string> &args) {
    std::fflush(stdout);
    const Clock::time_point started = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
        _exit(vedla::cli::RunVedlactl(args, vedla::cli::Streams{devNull, devNull, 2}));
    }
    Measured m;
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child) {
        m.status = -1;
        return m;
    }
    m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    m.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    m.peakMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
    std::printf("%-46s exit %d  %8.2f s  %7.1f MB\n", name.c_str(), m.status, m.seconds, m.peakMb);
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
    sims.clear();

    // The shop of 32 tills.
    constexpr int kShopLines = 16;
    std::string shop;
    std::string pair;
    for (int i = 1; i <= kShopLines; ++i) {
        sims.push_back(std::make_unique<vedla::SimProcess>());
        std::string error;
        if (!sims.back()->Start(simPath, {"--baud", baudText, "--station", "1", "--station", "2"},
                                "", &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        for (int station = 1; station <= 2; ++station) {
            const std::string line = "line" + std::to_string(i) + "-" + std::to_string(station) +
                                     " " + sims.back()->SlavePath() + " 38400 " +
                                     std::to_string(station) + "\n";
            shop += line;
            if (i == 1) {
                pair += line;
            }
        }
    }
    const std::string shopTills = tillsFile("shop.txt", shop);
    const std::string pairTills = tillsFile("pair.txt", pair);
    const std::string shopOne = tillsFile("shop-one.txt", pair.substr(0, pair.find('\n') + 1));
    const Measured readShop =
        Run("read, 32 tills on 16 lines", args(shopTills, {"read", "-o", dir + "/shop"}));
    if (failed(readShop) || !ChangePrices(dir + "/shop/line1-1.txt", dir + "/third.txt", 70) ||
        !ChangePrices(dir + "/shop/line1-1.txt", dir + "/fourth.txt", 90) ||
        !ChangePrices(dir + "/shop/line1-1.txt", dir + "/fifth.txt", 110)) {
        return 1;
    }
    const Measured writeShopOne =
        Run("write --only-changed --verify, 1 till",
            args(shopOne, {"write", dir + "/third.txt", "--only-changed", "--verify"}));
    const Measured writePair =
        Run("write --only-changed --verify, 2 tills, 1 line",
            args(pairTills, {"write", dir + "/fourth.txt", "--only-changed", "--verify"}));
    const Measured writeShop =
        Run("write --only-changed --verify, 32 tills",
            args(shopTills, {"write", dir + "/fifth.txt", "--only-changed", "--verify"}));
    if (failed(writeShopOne) || failed(writePair) || failed(writeShop)) {
        return 1;
    }
    std::printf(
        "write --only-changed --verify of 12 rows, 32 tills: %.3f of 1 till (target "
        "1.3), %.3f of 2 tills on one line\n",
        writeShop.seconds / writeShopOne.seconds, writeShop.seconds / writePair.seconds);
    std::printf("peak memory of the 32 tills' write: %.1f MB (target 150)\n", writeShop.peakMb);
    return 0;
}
