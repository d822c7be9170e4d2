// vedlactl against vedla-sim pacing its line at a real speed, with the default
// 50 ms pause between records. Runs the program's commands as vedlactl runs them
// (the same entry point, in this process so that the bytes on the line can be
// counted) and prints for each the time it took against its floor: the time the
// exchanged bytes take on the line (11 bits a byte) plus 50 ms per record. The
// times include connecting (the presence check spends about 2 s of quiet line).
//
//   bench_cli [--baud B] [--sim PATH] [--check]
//       (defaults: 38400, vedla-sim beside it)
//
// Targets: the whole-table read and write at or under 1.03 times their floor; a
// write of 12 changed rows with --only-changed under 3 % of the whole write's time.
// A whole-table operation at 38400 bit/s takes about five minutes.
//
// With --check, only what the check of a remembered table costs: the same 12 rows
// written with --only-changed against a file, and against the register's table in
// the history, which is read in part first (the records to write and a sample of
// the rest). The history is seeded with the register's table, so no whole-table
// operation runs: a few seconds at 38400 bit/s, a minute or so at 1200.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/Vedlactl.h"
#include "link/Link.h"
#include "operations/Folders.h"
#include "operations/History.h"
#include "operations/PortChoice.h"
#include "operations/RegisterMemory.h"
#include "operations/WritePlan.h"
#include "sim/SimProcess.h"
#include "table/ArticleFile.h"
#include "table/ArticleTable.h"
#include "table/RecordText.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Measured {
    double seconds = 0;
    double floorSeconds = 0;
    int status = 0;
};

Measured Run(const char *name, const std::vector<std::string> &args, int records, long baud) {
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    const Clock::time_point started = Clock::now();
    Measured m;
    vedla::LinkTraffic traffic;
    m.status = vedla::cli::RunVedlactl(args, vedla::cli::Streams{devNull, devNull, 2}, &traffic);
    m.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    close(devNull);
    const uint64_t bytes = traffic.sent + traffic.received;
    const double lineSeconds =
        static_cast<double>(bytes) * vedla::kBitsPerByte / static_cast<double>(baud);
    m.floorSeconds = lineSeconds + records * 0.050;
    std::printf(
        "%-34s exit %d  %8.2f s measured, %8.2f s floor (%llu bytes on the line: %.2f s; "
        "pauses: %.2f s), ratio %.4f\n",
        name, m.status, m.seconds, m.floorSeconds, static_cast<unsigned long long>(bytes),
        lineSeconds, records * 0.050, m.seconds / m.floorSeconds);
    std::fflush(stdout);
    return m;
}

// A table of articles in records 1..1500, the rest as a clear leaves them.
vedla::ArticleTable Articles() {
    vedla::ArticleTable table;
    for (int row = 1; row <= vedla::kRecordCount; ++row) {
        const std::string text = row <= 1500 ? std::to_string(row) + ";ARTICLE " +
                                                   std::to_string(row) + ";1.00;;1;1;1;1;;0;0;"
                                             : vedla::ClearRecordText(row);
        vedla::StoreRecordLine(table, row, "0;0;" + text);
    }
    return table;
}

// The cost of the check before a write against a remembered table.
int MeasureCheck(const std::string &simPath, long baud, const std::string &dir) {
    const std::string base = dir + "/register.txt";
    const std::string changed = dir + "/changed.txt";
    vedla::ArticleTable table = Articles();
    vedla::ExportArticleFile(base, table);
    vedla::SimProcess sim;
    std::string error;
    if (!sim.Start(simPath, {"--baud", std::to_string(baud), "--load", base}, "", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // The history knows the register: its table, as read.
    const vedla::PortChoice port{0, sim.SlavePath()};
    if (!vedla::UserHistory()
             .Enter(vedla::RegisterId{vedla::LineIdentity(port), 1, sim.SlavePath()},
                    vedla::HistoryKind::Read, vedla::EntryFact::Holds, false, table,
                    vedla::AllRecords(), &error)
             .has_value()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    for (int i = 0; i < 12; ++i) {
        table.SetCell(vedla::Column::Price, 1 + i * 120, std::to_string(10 + i) + ".99");
    }
    vedla::ExportArticleFile(changed, table);
    const std::vector<std::string> line = {
        "-q", "-y", "--port", sim.SlavePath(), "--speed", std::to_string(baud)};
    auto with = [&line](std::vector<std::string> args) {
        args.insert(args.begin(), line.begin(), line.end());
        return args;
    };
    std::printf("vedlactl against vedla-sim at %ld bit/s, 50 ms between records\n", baud);
    const Measured file = Run("write --only-changed BASE (12 rows)",
                              with({"write", changed, "--only-changed", base}), 12, baud);
    // The same twelve again, so that the register holds what the history says.
    vedla::ExportArticleFile(changed, Articles());
    const Measured remembered =
        Run("write --only-changed, remembered", with({"write", changed, "--only-changed"}),
            12 + 12 + static_cast<int>(vedla::kCheckSample), baud);
    if (file.status != 0 || remembered.status != 0) {
        std::fprintf(stderr, "vedlactl ended with status %d and %d; no figures\n", file.status,
                     remembered.status);
        return 1;
    }
    std::printf("the check (12 + %zu records read): %.2f s at %ld bit/s\n", vedla::kCheckSample,
                remembered.seconds - file.seconds, baud);
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    long baud = 38400;
    bool checkOnly = false;
    std::string simPath = (std::filesystem::path(argv[0]).parent_path() / "vedla-sim").string();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (option == "--check") {
            checkOnly = true;
        } else if (option == "--baud" && i + 1 < argc) {
            baud = std::strtol(argv[++i], nullptr, 10);
        } else if (option == "--sim" && i + 1 < argc) {
            simPath = argv[++i];
        }
    }
    // The runs keep their journal and history in a folder of the benchmark's, never
    // the user's.
    char keep[] = "/tmp/vedla-bench-XXXXXX";
    if (mkdtemp(keep) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    setenv("XDG_DATA_HOME", (std::string(keep) + "/data").c_str(), 1);
    setenv("XDG_STATE_HOME", (std::string(keep) + "/state").c_str(), 1);
    if (checkOnly) {
        const int status = MeasureCheck(simPath, baud, keep);
        std::error_code ignored;
        std::filesystem::remove_all(keep, ignored);
        return status;
    }
    const std::string baudText = std::to_string(baud);
    vedla::SimProcess sim;
    std::string error;
    if (!sim.Start(simPath, {"--baud", baudText}, "", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::string dir = (std::filesystem::temp_directory_path() / "bench-cli-XXXXXX").string();
    if (mkdtemp(dir.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    struct RemovedAtEnd {
        std::string path;
        ~RemovedAtEnd() { std::filesystem::remove_all(path); }
    } removed{dir};
    const std::string full = dir + "/register.txt";
    const std::string changed = dir + "/changed.txt";
    const std::vector<std::string> line = {"-q",      "-y",   "--port", sim.SlavePath(),
                                           "--speed", "38400"};
    auto with = [&line](std::vector<std::string> args) {
        args.insert(args.begin(), line.begin(), line.end());
        return args;
    };

    std::printf("vedlactl against vedla-sim at %ld bit/s, 50 ms between records\n", baud);
    // A run that does not succeed has no time worth comparing; the rest is not run.
    auto failed = [](const Measured &m) {
        if (m.status != 0) {
            std::fprintf(stderr, "vedlactl ended with status %d; no figures\n", m.status);
        }
        return m.status != 0;
    };
    const Measured read = Run("read (3000 records)", with({"read", "-o", full}), 3000, baud);
    if (failed(read)) {
        return 1;
    }
    const Measured write = Run("write (3000 records)", with({"write", full}), 3000, baud);
    if (failed(write)) {
        return 1;
    }

    // Twelve prices changed, spread over the table.
    vedla::ArticleTable table;
    if (vedla::ImportArticleFile(full, table).end != vedla::FileEnd::Complete) {
        std::fprintf(stderr, "the read gave no whole article file\n");
        return 1;
    }
    for (int i = 0; i < 12; ++i) {
        const int row = 1 + i * 250;
        table.SetCell(vedla::Column::Price, row, std::to_string(10 + i) + ".99");
    }
    vedla::ExportArticleFile(changed, table);
    const Measured onlyChanged = Run("write --only-changed (12 rows)",
                                     with({"write", changed, "--only-changed", full}), 12, baud);
    if (failed(onlyChanged)) {
        return 1;
    }
    const Measured verified =
        Run("write --only-changed --verify",
            with({"write", changed, "--only-changed", full, "--verify"}), 24, baud);

    std::printf("read:  %.4f of its floor (target 1.03)\n", read.seconds / read.floorSeconds);
    std::printf("write: %.4f of its floor (target 1.03)\n", write.seconds / write.floorSeconds);
    std::printf("--only-changed, 12 rows: %.2f %% of the whole write (target under 3 %%)\n",
                100.0 * onlyChanged.seconds / write.seconds);
    std::printf("--only-changed --verify, 12 rows: %.2f %% of the whole write\n",
                100.0 * verified.seconds / write.seconds);
    std::error_code ignored;
    std::filesystem::remove_all(keep, ignored);
    return verified.status == 0 ? 0 : 1;
}
