// The priority raise around exchanges.
#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "link/Link.h"

namespace vedla {
namespace {

// The lowest nice value this process may set: -20 with the capability, else the
// floor that RLIMIT_NICE allows (20 - limit).
int LowestNiceAllowed() {
    // If the limit cannot be read, 20 is returned. That is above every nice value, so the caller's
    // comparison leaves the thread as it is.
    rlimit limit{};
    if (getrlimit(RLIMIT_NICE, &limit) != 0) {
        return 20;
    }
    // Capped at 40, so an unlimited setting gives -20 and cannot overflow the cast. A limit of 30
    // gives -10, and 0 gives 20.
    const rlim_t ceiling = std::min<rlim_t>(limit.rlim_cur, 40);
    return 20 - static_cast<int>(ceiling);
}

}  // namespace

PriorityRaise::PriorityRaise(PriorityCount &count) : count_(count) {
    ++count_.raises_;
    ++count_.active_;
    // On Linux the nice value of PRIO_PROCESS with a thread id is that thread's own.
    const pid_t thread = gettid();
    // -1 is also a valid nice value, so only errno, cleared beforehand, tells a failure from a
    // result.
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(thread));
    niceKnown_ = errno == 0;
    savedNice_ = nice;
    sched_param param{};
    schedKnown_ = pthread_getschedparam(pthread_self(), &savedPolicy_, &param) == 0;
    savedPriority_ = param.sched_priority;

    if (niceKnown_ && setpriority(PRIO_PROCESS, static_cast<id_t>(thread), -20) != 0) {
        const int lowest = LowestNiceAllowed();
        // The fallback is used only if it improves on the present nice value.
        if (lowest < savedNice_) {
            (void)setpriority(PRIO_PROCESS, static_cast<id_t>(thread), lowest);
        }
    }
    // A policy that could not be read could not be restored, so it is not changed either.
    if (schedKnown_) {
        sched_param fifo{};
        fifo.sched_priority = sched_get_priority_max(SCHED_FIFO);
        if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo) != 0) {
            rlimit limit{};
            if (getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
                // Takes the lower of the limit and the FIFO maximum: a limit of 50 against a
                // maximum of 99 gives 50.
                fifo.sched_priority = static_cast<int>(
                    std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(fifo.sched_priority)));
                (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &fifo);
            }
        }
    }
}

PriorityRaise::~PriorityRaise() {
    Restore();
}

// May be called early; the destructor's later call then does nothing, so active_ in the count
// falls once per raise. It acts on the calling thread, which must be the one that was raised.
void PriorityRaise::Restore() {
    if (!active_) {
        return;
    }
    active_ = false;
    if (schedKnown_) {
        sched_param param{};
        param.sched_priority = savedPriority_;
        (void)pthread_setschedparam(pthread_self(), savedPolicy_, &param);
    }
    if (niceKnown_) {
        (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), savedNice_);
    }
    --count_.active_;
}

}  // namespace vedla
