// The operation engine: connecting to the cash register and the read, write and
// clear operations over its records, with the retry policy of each kind of step and
// a result for every record. It knows no window: a front end (the main window, the
// command-line tool) chooses what to do, shows progress and answers the engine's
// questions through OperationFront.
//
// Each engine works its own link and keeps its own memory of the registers it works
// (Memory(), operations/RegisterMemory.h): engines in one process share nothing, so
// two of them work two registers side by side. The engine's calls block while the
// line works. The main window runs them on its LineWorker (LineWorker.h); the
// command-line tool may run them on its own thread. Only RequestStop, Abort and
// StopRequested may be called from another thread.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "exchange/Exchange.h"
#include "link/Link.h"
#include "operations/History.h"
#include "operations/Operation.h"
#include "operations/PortChoice.h"
#include "operations/RegisterMemory.h"

namespace vedla {

// Both pauses count from when what was sent last has left the line; a pause of zero
// sends at once.
struct EngineSettings {
    // Before every record of Run(): the window's step timer.
    std::chrono::milliseconds recordPause = kRecordPause;
    // Between two attempts of a write or clear record (a read retries at once).
    std::chrono::milliseconds retryPause{1000};
    // The file that the trace of every port opened from now on is appended to (the
    // form of link/Trace.h); empty: no trace.
    std::string tracePath;
};

// The pause between two attempts of a record of `kind`.
std::chrono::milliseconds PauseBetweenAttempts(OperationKind kind, const EngineSettings &settings);

struct ConnectResult {
    int32_t open = 0;     // OpenPort's result
    int32_t detect = 0;   // DetectStation's result; 0 when the port did not open
    PortError openError;  // why the open ended as it did
    // The port opened but the check failed because the connection or the device
    // itself failed: its errno, and for a network port the server's last words.
    int fault = 0;
    std::string serverSaid;
    bool Connected() const { return open >= 0 && detect > 0; }
};

class EngineProbe;

class Engine {
  public:
    // An engine whose memory enters what it learns in `history`; the default keeps
    // nothing on the disk.
    explicit Engine(EngineSettings settings = {}, History history = History({}, {}));
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    EngineSettings &Settings() { return settings_; }

    // What the engine knows of the registers it works. Used from the thread that
    // runs the engine's operations, or while none runs.
    RegisterMemory &Memory() { return memory_; }
    const RegisterMemory &Memory() const { return memory_; }

    // Closes whatever port is open, opens `port` at `speed` and, when that worked,
    // checks the presence of `station`. `opened` hears the open's result before the
    // presence check starts. A station that answers becomes the register in use of
    // the memory.
    ConnectResult Connect(const PortChoice &port, int32_t speed, int32_t station,
                          const std::function<void(int32_t open)> &opened = {});
    ConnectResult Connect(int32_t port, int32_t speed, int32_t station,
                          const std::function<void(int32_t open)> &opened = {});
    // The same for the port at `devicePath` (such as /dev/ttyUSB0).
    ConnectResult Connect(const std::string &devicePath, int32_t speed, int32_t station,
                          const std::function<void(int32_t open)> &opened = {});
    // Releases the line and closes the port, when one is open; the stop and the
    // line's cancel are cleared first, so that the release goes out.
    void Disconnect();
    // Whether a port is open.
    bool PortOpen() const { return link_.State().portNumber != -1; }
    // Bytes handed to the port and read from it since the engine was made.
    LinkTraffic Traffic() const { return link_.Traffic(); }

    // One record with the retry policy of `kind`. A stop request ends a pause at
    // once and gives up the remaining attempts; an attempt under way when the stop
    // comes is cancelled only when it is a repeat, so a record whose first attempt
    // succeeds is finished.
    RecordResult Transfer(OperationKind kind, int32_t station, const RecordJob &job);

    // A whole operation: for each job, the record pause, then the record. Ends
    // after the last job, at a stop request (between records, or during a
    // record's attempts), when the front end declines to go on after a failure, or
    // when the link is lost or the register useless (OperationTally::Add; the
    // useless rule holds for a clear and for a front that does not ask).
    // What each record brought is learnt by the memory, for `purpose`
    // (RegisterMemory), station `station` of the line in use being the register.
    OperationSummary Run(RunPurpose purpose, int32_t station, const std::vector<RecordJob> &jobs,
                         OperationFront &front);
    // A run whose purpose is plainly its kind: a read, a write or a clear.
    OperationSummary Run(OperationKind kind, int32_t station, const std::vector<RecordJob> &jobs,
                         OperationFront &front);

    // From any thread.
    void RequestStop();
    bool StopRequested() const { return stop_.load(); }
    // A stop that also cuts short any transaction under way (the front end is
    // going away). From any thread.
    void Abort();
    // Before the next operation: the stop and the link's cancel are cleared.
    void ClearStop();

  private:
    // Tests and benchmarks reach the link through EngineProbe; front ends do not.
    friend class EngineProbe;

    // Station `station` of the line in use becomes the memory's register in use.
    void UseStation(int32_t station);

    ConnectResult ConnectWith(const PortChoice &port, int32_t station,
                              const std::function<int32_t()> &open,
                              const std::function<void(int32_t open)> &opened);
    // Waits `pause` from when what was sent has left the line (LineIdleAt), unless a
    // stop is requested; false when stopped.
    bool Pause(std::chrono::milliseconds pause);

    EngineSettings settings_;
    Link link_;
    RegisterMemory memory_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool repeating_ = false;  // an attempt after the first is under way
};

}  // namespace vedla
