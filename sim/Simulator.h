// The simulated cash register: the device side of the line, served on the master
// side of a pseudo-terminal. The program under test opens the slave side as its
// serial port (by its path, or as COMn with VEDLAPRG_COMn = SlavePath()).
//
// One line may carry several stations, as a shop's registers share one serial line
// (multidrop): the simulator serves SimOptions::station and every station of
// SimOptions::alsoStations, each with a table of its own. At most one of them is
// selected at a time.
//
// What it does on the line:
//  - drops fill bytes 0xFF between and inside everything it receives;
//  - answers a selection (DC1 DC1 and a station's two address digits) of a station
//    it serves with a framed status line naming that station, which is then the
//    selected one; a selection of any other station deselects;
//  - takes a frame (LF, text, CR, two check bytes) only while a station is selected,
//    and only with the right check bytes: a wrong frame CRC is answered with NAK
//    (0x15);
//  - "R<table>;<record>;" is answered with ACK and the line "<table>;<record>;"
//    followed by the record's RecordText in device codes; "W<table>;<record>;<text>"
//    stores the text (converted back to Windows-1251) as the record and is answered
//    with ACK and the line "<table>;<record>;". Both act on the selected station's
//    table. Table 0 and records 1..3000 exist; any other request is answered with
//    ACK and the error line "E;";
//  - DC3 DC3 ends the exchange (deselects); a lone ACK from the other side is noted
//    and ignored.
// Each station holds 3000 records of RecordText (Windows-1251), starting from the
// content that the clear operation stores. The scripts, the faults and the pacing
// belong to the line: they apply to whichever station is selected.
//
// Scripted use in tests:
//
//     Simulator sim;                                   // station 1, no pacing
//     ASSERT_TRUE(sim.Start());
//     Link link;
//     ASSERT_EQ(link.OpenPortPath(sim.SlavePath().c_str(), 9600), kOpenOk);
//     sim.ScriptRequests({SimAnswer::Nak, SimAnswer::Normal});  // refuse once
//     EXPECT_GT(WriteRecord(link, 1, 7, "7;X;0.00;;1;1;1;1;;0;0;"), 0);
//     link.ClosePort(kPathPort);
//     ASSERT_TRUE(sim.WaitForBytes(expected.size()));  // wait for the last byte sent
//     EXPECT_EQ(sim.Received(), expected);
//     EXPECT_EQ(sim.Record(7), "7;X;0.00;;1;1;1;1;;0;0;");
//
// Received(), the table and the scripts may be used from any thread while it runs.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace vedla {

// How one selection or one request is answered.
enum class SimAnswer {
    Normal,     // selection: the status line; request: ACK and the reply line
    Silence,    // nothing at all (a silent selection does not select)
    Nak,        // NAK (0x15) in place of the ACK
    ErrorLine,  // ACK and an error line ("E;" unless `line` is given)
    Cut,        // the Normal answer broken off after `cutAfter` bytes
};

struct SimReply {
    SimReply() = default;
    SimReply(SimAnswer kind) : answer(kind) {}  // NOLINT: a plain answer converts
    // A Normal answer carrying `text` as its line.
    static SimReply Line(std::string text, std::size_t fillEvery = 0);
    // A Normal answer with a fill byte after every `fillEvery` bytes of its line.
    static SimReply Filled(std::size_t fillEvery);
    // A Normal answer broken off after `count` bytes.
    static SimReply CutAfter(std::size_t count);
    // Exactly `bytes`.
    static SimReply Raw(std::vector<uint8_t> bytes);
    // Exactly `start`, then fill bytes without end (a run of 8 every millisecond)
    // until the other side sends a byte: a line that never ends.
    static SimReply FillForever(std::vector<uint8_t> start);

    SimAnswer answer = SimAnswer::Normal;
    // The line to send in place of the usual one, in device codes (no LF, CR or
    // check bytes: the simulator frames it).
    std::optional<std::string> line;
    // A fill byte 0xFF after every `fillEvery` bytes of the line (0: none).
    std::size_t fillEvery = 0;
    // Cut: how many bytes of the answer go out, the ACK and the LF counted. The
    // default breaks the line off in its middle.
    std::optional<std::size_t> cutAfter;
    // Exactly these bytes, in place of everything above.
    std::optional<std::vector<uint8_t>> raw;
    // After the answer, fill bytes until the other side sends a byte.
    bool fillForever = false;
};

// Faults that the simulator injects into its answers to requests by itself, for
// chosen record numbers (every time) or at a rate (a chance per request, drawn from
// a generator seeded with `seed`). Record numbers are checked first, in the order of
// the kinds, then the rates.
enum class SimFault { Silence, Nak, ErrorLine, Fill, Cut };
inline constexpr std::size_t kSimFaultKinds = 5;
struct SimFaults {
    uint32_t seed = 1;
    std::array<double, kSimFaultKinds> rate{};
    std::array<std::set<int32_t>, kSimFaultKinds> records{};
};

struct SimOptions {
    int32_t station = 1;  // 1..99: the first station served
    // Further stations (1..99) served on the same line, each with a table of its own.
    // A number already served is ignored.
    std::vector<int32_t> alsoStations;
    uint32_t baud = 0;   // > 0: both directions paced as a line at this speed
    bool trace = false;  // every byte on the line to stderr, as link/Trace.h writes it
    SimFaults faults;
};

// A complete frame of `line` as the cash register sends it: LF, line, CR, check bytes.
std::vector<uint8_t> SimFrame(std::string_view line);
// The status line the simulator answers a selection of `station` with.
std::string SimStatusLine(int32_t station);

class Simulator {
  public:
    explicit Simulator(SimOptions options = {});
    ~Simulator();  // stops
    Simulator(const Simulator &) = delete;
    Simulator &operator=(const Simulator &) = delete;

    // Creates the pseudo-terminal and starts serving it in a thread of its own.
    // False (with the reason in *error, when given) if the terminal cannot be made.
    bool Start(std::string *error = nullptr);
    // Stops serving and closes the terminal: the slave side then reads as a port
    // that has disappeared. Also called by the destructor.
    void Stop();
    // The slave side's path, such as /dev/pts/4, once started. It stays usable
    // across any number of opens and closes by the program under test.
    const std::string &SlavePath() const;

    // Whether the simulator takes bytes from the line (initially true). While it does
    // not, it answers nothing and what the other side sends waits in the terminal's
    // queues until they are full: a cash register that has stopped reading.
    void SetReading(bool reading);

    // Answers for the next selections (or requests), in order; once they are used
    // up, answers are Normal again (or follow the configured faults).
    void ScriptSelections(std::vector<SimReply> replies);
    void ScriptRequests(std::vector<SimReply> replies);

    // Every byte received so far, in order.
    std::vector<uint8_t> Received() const;
    // When each byte of Received() was there: on a paced line, the moment its last
    // bit had crossed the line; unpaced, when it was read from the terminal.
    std::vector<std::chrono::steady_clock::time_point> ReceivedAt() const;
    void ClearReceived();
    // Waits until at least `count` bytes have been received; false at the deadline.
    bool WaitForBytes(std::size_t count,
                      std::chrono::milliseconds deadline = std::chrono::seconds(10)) const;

    // Called on the simulator's thread for each request frame accepted, with its
    // text in device codes, before it is answered.
    void SetRequestObserver(std::function<void(std::string_view text)> observer);

    // The first station's 3000 records (1..3000), RecordText in Windows-1251; empty
    // for a number outside 1..3000 (and nothing stored).
    std::string Record(int32_t number) const;
    void SetRecord(int32_t number, std::string text);
    // The same for any station served. For a station not served, StationRecord is
    // empty and SetStationRecord stores nothing.
    std::string StationRecord(int32_t station, int32_t number) const;
    void SetStationRecord(int32_t station, int32_t number, std::string text);
    // Loads a station's table (0: the first station) from an article text file, read
    // by the program's own reader (table/ArticleFile.h): record n is the eleven fields
    // of line n, each followed by ";". False with the reason when a line lacks fields
    // or there are fewer than 3000 lines; the records before that are loaded. False,
    // with nothing read, for a station not served.
    bool LoadTable(const std::string &path, std::string *error, int32_t station = 0);
    // Saves a station's table (0: the first station) as an article text file with the
    // program's own writer: 3000 lines, each ended by CR LF. False, with nothing
    // written, for a station not served.
    bool SaveTable(const std::string &path, std::string *error, int32_t station = 0) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace vedla
