// The Telnet client side of an rfc2217:// port (see link/Telnet.h).
#include "link/Telnet.h"

#include <initializer_list>
#include <string>

namespace vedla {
namespace {

// RFC 854 commands and the options this side takes part in.
constexpr uint8_t kSe = kTelnetSe;
constexpr uint8_t kSb = kTelnetSb;
constexpr uint8_t kWill = kTelnetWill;
constexpr uint8_t kWont = kTelnetWont;
constexpr uint8_t kDo = kTelnetDo;
constexpr uint8_t kDont = kTelnetDont;
constexpr uint8_t kBinary = 0;
constexpr uint8_t kSuppressGoAhead = 3;

// COM-PORT-OPTION commands from the client; the server answers each with 100 more.
constexpr uint8_t kSetBaudrate = 1;
constexpr uint8_t kSetDatasize = 2;
constexpr uint8_t kSetParity = 3;
constexpr uint8_t kSetStopsize = 4;
constexpr uint8_t kSetControl = 5;
constexpr uint8_t kServerOffset = kComPortServerOffset;
constexpr uint8_t kParityNone = 1;
constexpr uint8_t kStopBitsTwo = 2;

bool WeOffer(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead || option == kTelnetComPortOption;
}

// COM-PORT-OPTION is missing here because only this side offers it: a server's own WILL 44 is
// answered with DONT, while its DO 44 is welcome.
bool WeAccept(uint8_t option) {
    return option == kBinary || option == kSuppressGoAhead;
}

// Appends `bytes` one at a time (GCC 12 at -O2 takes a range insert of a short
// list for an overflow).
void Put(std::vector<uint8_t> *out, std::initializer_list<uint8_t> bytes) {
    for (uint8_t byte : bytes) {
        out->push_back(byte);
    }
}

// IAC SB COM-PORT-OPTION command value... IAC SE, with IAC in the value doubled.
void AppendComPortCommand(uint8_t command, const std::vector<uint8_t> &value,
                          std::vector<uint8_t> *out) {
    Put(out, {kTelnetIac, kSb, kTelnetComPortOption, command});
    Telnet::Escape(value.data(), value.size(), out);
    Put(out, {kTelnetIac, kSe});
}

}  // namespace

// The options are marked as in force while they are being asked for, so the server's DO or WILL
// that agrees finds its bit set in Negotiate and draws no second answer.
std::vector<uint8_t> Telnet::Greeting() {
    std::vector<uint8_t> out;
    for (uint8_t option : {kBinary, kSuppressGoAhead, kTelnetComPortOption}) {
        Put(&out, {kTelnetIac, kWill, option});
        ours_.set(option);
    }
    for (uint8_t option : {kBinary, kSuppressGoAhead}) {
        Put(&out, {kTelnetIac, kDo, option});
        theirs_.set(option);
    }
    return out;
}

std::vector<uint8_t> Telnet::LineSettingCommands(uint32_t speed) {
    std::vector<uint8_t> out;
    // The speed goes as four bytes, highest first: 115200 is 00 01 C2 00, so the whole command is
    // FF FA 2C 01 00 01 C2 00 FF F0.
    AppendComPortCommand(kSetBaudrate,
                         {static_cast<uint8_t>(speed >> 24), static_cast<uint8_t>(speed >> 16),
                          static_cast<uint8_t>(speed >> 8), static_cast<uint8_t>(speed)},
                         &out);
    AppendComPortCommand(kSetDatasize, {8}, &out);
    AppendComPortCommand(kSetParity, {kParityNone}, &out);
    AppendComPortCommand(kSetStopsize, {kStopBitsTwo}, &out);
    return out;
}

std::vector<uint8_t> Telnet::AskLineSettings(uint32_t speed) {
    // The order is that of the command numbers 1 to 4, the same by which SubnegotiationEnded files
    // the replies, so ConfirmedAsAsked can compare the two arrays whole.
    askedValues_ = {speed, 8, kParityNone, kStopBitsTwo};
    return LineSettingCommands(speed);
}

// Parity and stop size may come from a server's reply, so a value beyond its table is shown as "?"
// instead of indexing past the end.
std::string Telnet::SettingsText(const std::array<uint32_t, 4> &values) {
    static constexpr char kParity[][6] = {"?", "no", "odd", "even", "mark", "space"};
    static constexpr char kStop[][4] = {"?", "1", "2", "1.5"};
    const auto [speed, data, parity, stop] = values;
    return std::to_string(speed) + " bit/s, " + std::to_string(data) + " data bits, " +
           kParity[parity < 6 ? parity : 0] + " parity, " + kStop[stop < 4 ? stop : 0] +
           " stop bit" + (stop == 1 ? "" : "s");
}

std::vector<uint8_t> Telnet::ControlCommand(Control control) {
    std::vector<uint8_t> out;
    AppendComPortCommand(kSetControl, {static_cast<uint8_t>(control)}, &out);
    return out;
}

void Telnet::Escape(const uint8_t *bytes, std::size_t count, std::vector<uint8_t> *out) {
    for (std::size_t i = 0; i < count; ++i) {
        out->push_back(bytes[i]);
        if (bytes[i] == kTelnetIac) {
            out->push_back(kTelnetIac);
        }
    }
}

// Only queues the answer; nothing is sent until the caller takes it from Answers().
void Telnet::Answer(uint8_t command, uint8_t option) {
    Put(&answers_, {kTelnetIac, command, option});
}

// RFC 854's rules against negotiation loops: a request that asks for the state
// already in force is not answered.
void Telnet::Negotiate(uint8_t command, uint8_t option) {
    switch (command) {
        case kDo:
            // Noted before the state is looked at: after Greeting the bit for option 44 is already
            // set, so this DO produces no answer and the flag is its only effect.
            if (option == kTelnetComPortOption) {
                comPortAgreed_ = true;
            }
            if (!WeOffer(option)) {
                Answer(kWont, option);
            } else if (!ours_.test(option)) {
                ours_.set(option);
                Answer(kWill, option);
            }
            break;
        case kDont:
            if (option == kTelnetComPortOption) {
                comPortRefused_ = true;
            }
            // An option that is not in force needs no WONT; clearing the bit lets a later DO turn
            // the option on again.
            if (ours_.test(option)) {
                ours_.reset(option);
                Answer(kWont, option);
            }
            break;
        case kWill:
            if (!WeAccept(option)) {
                Answer(kDont, option);
            } else if (!theirs_.test(option)) {
                theirs_.set(option);
                Answer(kDo, option);
            }
            break;
        case kWont:
            if (theirs_.test(option)) {
                theirs_.reset(option);
                Answer(kDont, option);
            }
            break;
        default:
            break;
    }
}

void Telnet::SubnegotiationEnded() {
    // The first two bytes are the option and the reply number; a shorter subnegotiation or one for
    // another option is dropped.
    if (sub_.size() >= 2 && sub_[0] == kTelnetComPortOption) {
        const uint8_t reply = sub_[1];
        if (reply >= kServerOffset + kSetBaudrate && reply <= kServerOffset + kSetStopsize) {
            // Replies 101 to 104 become 0 to 3, which is both the bit in confirmed_ and the index
            // of the value; four different replies make 0x0F. A repeated reply sets the same bit
            // and replaces the value.
            const unsigned setting = reply - kServerOffset - kSetBaudrate;
            confirmed_ |= 1U << setting;
            uint32_t value = 0;
            // At most four value bytes are read, highest first: 00 00 25 80 gives 9600, and a
            // single byte 08 gives 8.
            for (std::size_t i = 2; i < sub_.size() && i < 6; ++i) {
                value = value << 8 | sub_[i];
            }
            confirmedValues_[setting] = value;
        }
    }
    sub_.clear();
}

// The state lives in the object between calls, so a command split over two reads is decoded as if
// it had come in one.
bool Telnet::Take(uint8_t byte, uint8_t *data) {
    switch (state_) {
        case State::Data:
            if (byte == kTelnetIac) {
                state_ = State::Iac;
                return false;
            }
            *data = byte;
            return true;
        case State::Iac:
            if (byte == kTelnetIac) {
                state_ = State::Data;
                *data = byte;
                return true;
            }
            // WILL, WONT, DO and DONT are the consecutive codes 251 to 254; the option byte that
            // follows completes them, so the command is kept until then.
            if (byte >= kWill && byte <= kDont) {
                command_ = byte;
                state_ = State::Option;
            } else if (byte == kSb) {
                sub_.clear();
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // NOP, GA and the like carry nothing here
            }
            return false;
        case State::Option:
            Negotiate(command_, byte);
            state_ = State::Data;
            return false;
        case State::Sub:
            if (byte == kTelnetIac) {
                state_ = State::SubIac;
            } else if (sub_.size() < 64) {
                sub_.push_back(byte);
            }
            return false;
        case State::SubIac:
            if (byte == kSe) {
                SubnegotiationEnded();
                state_ = State::Data;
            } else {
                // A doubled IAC is one value byte 0xFF; after any other byte the pair is dropped
                // and the subnegotiation goes on.
                if (byte == kTelnetIac && sub_.size() < 64) {
                    sub_.push_back(byte);
                }
                state_ = State::Sub;
            }
            return false;
    }
    return false;
}

std::size_t Telnet::TakeAll(uint8_t *bytes, std::size_t count) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) {
        uint8_t data = 0;
        if (Take(bytes[i], &data)) {
            // Writing in place is possible because kept never passes i: FF FF 41 FF F1 becomes FF
            // 41, and 2 is returned.
            bytes[kept++] = data;
        }
    }
    return kept;
}

}  // namespace vedla
