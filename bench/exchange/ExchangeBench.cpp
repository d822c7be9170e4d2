// Record exchange throughput against vedla-sim pacing the line at a real speed.
//
// Writes records 1..N, then reads them back, one transaction each, and prints for
// every record the time the transaction took, the time its bytes (both ways) take
// on the line at that speed (11 bits a byte), and their ratio. The ratio says how
// much the program adds to the line's own time; the target is at most 1.05.
//
//   bench_exchange [--records N] [--baud B] [--sim PATH]
//
// Without --baud it gives two figures: records 1..300 at 38400 bit/s, and the slow
// line, records 1..30 at 1200 bit/s (--records sets both counts).
//
// A transaction returns while its last bytes (the acknowledgement and the closing
// run) are still leaving the port; each record's time runs from the moment the one
// before had left the line to the moment its own has, so the times add up exactly.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "sim/SimProcess.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Totals {
    double measured = 0;
    double line = 0;
    double worst = 0;
    int failures = 0;
};

void Report(const char *kind, int32_t record, int32_t result, Clock::duration took, uint64_t bytes,
            uint32_t baud, Totals &totals) {
    const double measured = std::chrono::duration<double, std::milli>(took).count();
    const double line = 1000.0 * vedla::kBitsPerByte * static_cast<double>(bytes) / baud;
    const double ratio = measured / line;
    totals.measured += measured;
    totals.line += line;
    totals.worst = ratio > totals.worst ? ratio : totals.worst;
    totals.failures += result < 0 ? 1 : 0;
    std::printf("%-5s %4d  result %4d  bytes %4llu  measured %8.3f ms  line %8.3f ms  ratio %.4f\n",
                kind, static_cast<int>(record), static_cast<int>(result),
                static_cast<unsigned long long>(bytes), measured, line, ratio);
}

void Summary(const char *kind, const Totals &totals, int32_t records) {
    std::printf(
        "%s: %d records, %d failed, measured %.1f ms, line %.1f ms, ratio %.4f "
        "(worst record %.4f)\n",
        kind, static_cast<int>(records), totals.failures, totals.measured, totals.line,
        totals.measured / totals.line, totals.worst);
}

// Now, or later when what was sent has yet to leave the line.
Clock::time_point LineLeft(const vedla::Link &link) {
    return std::max(Clock::now(), link.LineIdleAt());
}

struct Figure {
    Totals writes;
    Totals reads;
};

// Records 1..`records` written, then read, at `baud`. False when the simulator or
// the port could not be started.
bool Measure(const std::string &simulator, uint32_t baud, int32_t records, Figure &figure) {
    vedla::SimProcess sim;
    std::string error;
    if (!sim.Start(simulator, {"--baud", std::to_string(baud)}, "", &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return false;
    }
    setenv("VEDLAPRG_COM1", sim.SlavePath().c_str(), 1);
    vedla::Link link;
    const int32_t opened = link.OpenPort(1, static_cast<int32_t>(baud));
    if (opened != vedla::kOpenOk) {
        std::fprintf(stderr, "OpenPort: %s\n", vedla::OpenPortResultText(opened));
        return false;
    }
    std::printf("vedla-sim --baud %u on %s; %d records written, then read\n", baud,
                sim.SlavePath().c_str(), static_cast<int>(records));

    Totals writes;
    Clock::time_point start = LineLeft(link);
    for (int32_t record = 1; record <= records; ++record) {
        const std::string text = std::to_string(record) + ";ARTICLE " + std::to_string(record) +
                                 ";" + std::to_string(record % 97) +
                                 ".50;1.000;1;2;1;1;0;100000;0;";
        const vedla::LinkTraffic before = link.Traffic();
        const int32_t result = vedla::WriteRecord(link, 1, record, text.c_str());
        const Clock::time_point end = LineLeft(link);
        const Clock::duration took = end - start;
        start = end;
        const vedla::LinkTraffic after = link.Traffic();
        Report("write", record, result, took,
               after.sent + after.received - before.sent - before.received, baud, writes);
    }
    Totals reads;
    char output[vedla::kReadOutputSize];
    for (int32_t record = 1; record <= records; ++record) {
        const vedla::LinkTraffic before = link.Traffic();
        const int32_t result = vedla::ReadRecord(link, 1, record, output);
        const Clock::time_point end = LineLeft(link);
        const Clock::duration took = end - start;
        start = end;
        const vedla::LinkTraffic after = link.Traffic();
        Report("read", record, result, took,
               after.sent + after.received - before.sent - before.received, baud, reads);
    }
    link.ClosePort(1);
    Summary("write", writes, records);
    Summary("read", reads, records);
    Totals all = writes;
    all.measured += reads.measured;
    all.line += reads.line;
    all.failures += reads.failures;
    all.worst = reads.worst > all.worst ? reads.worst : all.worst;
    Summary("all", all, 2 * records);
    sim.Stop();
    figure.writes = writes;
    figure.reads = reads;
    return true;
}

}  // namespace

int main(int argc, char **argv) {
    int32_t records = 0;
    uint32_t baud = 0;
    std::string simulator = VEDLA_SIM_PROGRAM;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--records") == 0) {
            records = std::atoi(argv[i + 1]);
        } else if (std::strcmp(argv[i], "--baud") == 0) {
            baud = static_cast<uint32_t>(std::atol(argv[i + 1]));
        } else if (std::strcmp(argv[i], "--sim") == 0) {
            simulator = argv[i + 1];
        } else {
            std::fprintf(stderr, "usage: %s [--records N] [--baud B] [--sim PATH]\n", argv[0]);
            return 2;
        }
    }
    if (records < 0 || records > 3000) {
        std::fprintf(stderr, "records: 1..3000\n");
        return 2;
    }
    struct Run {
        uint32_t baud;
        int32_t records;
    };
    std::vector<Run> runs;
    if (baud != 0) {
        runs.push_back({baud, records > 0 ? records : 300});
    } else {
        runs.push_back({38400, records > 0 ? records : 300});
        runs.push_back({1200, records > 0 ? records : 30});  // the slow line
    }
    std::vector<Figure> figures(runs.size());
    for (std::size_t i = 0; i < runs.size(); ++i) {
        if (!Measure(simulator, runs[i].baud, runs[i].records, figures[i])) {
            return 1;
        }
    }
    int failures = 0;
    std::printf("\nfigures (target: ratio at most 1.05)\n");
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const Figure &figure = figures[i];
        std::printf("%6u bit/s, records 1..%d: write ratio %.4f, read ratio %.4f, %d failed\n",
                    runs[i].baud, static_cast<int>(runs[i].records),
                    figure.writes.measured / figure.writes.line,
                    figure.reads.measured / figure.reads.line,
                    figure.writes.failures + figure.reads.failures);
        failures += figure.writes.failures + figure.reads.failures;
    }
    return failures == 0 ? 0 : 1;
}
