// Start-up benchmark: the time from the start of the program's process until the
// main window, with its 3000 numbered rows, has been painted, and the process's
// peak resident memory.
//
//   bench_startup [runs]     (default 11 runs; prints each run, then the median)
//
// Each run starts this program again as a child ("--child"), which goes through
// the program's start-up (application object, the three windows, showing the main
// window) and reports on a pipe once the grid has been painted. The clock starts
// before the child is spawned, so loading the libraries counts. The peak memory is
// the child's maximum resident set size as the kernel reports it at its exit.
// Without a display the offscreen platform is used.
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QEvent>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/Application.h"
#include "app/ArticleGrid.h"
#include "app/MainWindow.h"

extern char **environ;

namespace {

using vedla::ArticleGrid;
using vedla::MainWindow;

constexpr double kTargetMedianMs = 300.0;
constexpr long kTargetPeakKb = 100 * 1024;

// Child: reports "shown" on stdout after the first paint of the grid's data area.
class FirstPaint : public QObject {
  public:
    explicit FirstPaint(const MainWindow *window) : window_(window) {}
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::Paint && !seen_) {
            seen_ = true;
            // Runs once the paint event has been handled completely.
            QTimer::singleShot(0, this, [this] {
                const bool numbered =
                    window_->articleGrid->Cell(vedla::Column::RowNumber, 3000) == "3000";
                std::printf("%s\n", numbered ? "shown" : "not-numbered");
                std::fflush(stdout);
                QCoreApplication::exit(0);
            });
        }
        return QObject::eventFilter(watched, event);
    }

  private:
    const MainWindow *window_;
    bool seen_ = false;
};

int RunChild(int argc, char **argv) {
    if (std::getenv("QT_QPA_PLATFORM") == nullptr && std::getenv("DISPLAY") == nullptr &&
        std::getenv("WAYLAND_DISPLAY") == nullptr) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    vedla::Application app(argc, argv);
    MainWindow window;
    FirstPaint probe(&window);
    window.articleGrid->viewport()->installEventFilter(&probe);
    window.show();
    app.exec();
    return 0;
}

struct Run {
    double ms = 0;
    long peakKb = 0;
    bool ok = false;
};

Run RunOnce(const char *self) {
    Run run;
    int out[2];
    if (pipe(out) != 0) {
        std::perror("pipe");
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, out[1]);
    char childFlag[] = "--child";
    std::string selfPath = self;
    char *args[] = {selfPath.data(), childFlag, nullptr};

    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, self, &actions, nullptr, args, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (rc != 0) {
        std::fprintf(stderr, "spawn: %s\n", std::strerror(rc));
        close(out[0]);
        return run;
    }
    std::string line;
    char c = 0;
    while (read(out[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    const auto shown = std::chrono::steady_clock::now();
    close(out[0]);

    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    run.ms = std::chrono::duration<double, std::milli>(shown - start).count();
    run.peakKb = usage.ru_maxrss;
    run.ok = line == "shown" && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!run.ok) {
        std::fprintf(stderr, "child reported \"%s\", status %d\n", line.c_str(), status);
    }
    return run;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc >= 2 && std::strcmp(argv[1], "--child") == 0) {
        return RunChild(argc, argv);
    }
    const int runs = argc >= 2 ? std::max(1, std::atoi(argv[1])) : 11;
    std::vector<double> times;
    long peakKb = 0;
    for (int i = 0; i < runs; ++i) {
        const Run run = RunOnce("/proc/self/exe");
        if (!run.ok) {
            return 1;
        }
        std::printf("run %2d: %7.1f ms  peak RSS %6.1f MB\n", i + 1, run.ms,
                    static_cast<double>(run.peakKb) / 1024.0);
        times.push_back(run.ms);
        peakKb = std::max(peakKb, run.peakKb);
    }
    std::sort(times.begin(), times.end());
    const double median = times[times.size() / 2];
    std::printf(
        "start-up to painted main window: median %.1f ms (min %.1f, max %.1f) over %d runs"
        " [target < %.0f ms: %s]\n",
        median, times.front(), times.back(), runs, kTargetMedianMs,
        median < kTargetMedianMs ? "met" : "MISSED");
    std::printf("peak resident memory: %.1f MB [target < %ld MB: %s]\n",
                static_cast<double>(peakKb) / 1024.0, kTargetPeakKb / 1024,
                peakKb < kTargetPeakKb ? "met" : "MISSED");
    return 0;
}
