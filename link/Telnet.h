// The Telnet side of a network port opened as rfc2217://HOST:PORT: the client end
// of RFC 854 option negotiation and of the COM-PORT-OPTION (44) of RFC 2217, by
// which the serial server sets its UART's speed and line format.
//
// Data bytes 0xFF (IAC) go on the connection doubled and come off it undoubled;
// everything else after an IAC is a command, which is answered or dropped here and
// never reaches the link's reader. Binary transmission and suppress-go-ahead are
// asked for both ways, so that the line's bytes pass unchanged; every other option
// is refused.
#pragma once

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vedla {

inline constexpr uint8_t kTelnetIac = 0xFF;
inline constexpr uint8_t kTelnetComPortOption = 44;
// RFC 854 commands after an IAC.
inline constexpr uint8_t kTelnetSe = 240;   // end of a subnegotiation
inline constexpr uint8_t kTelnetNop = 241;  // no operation
inline constexpr uint8_t kTelnetSb = 250;   // a subnegotiation begins
inline constexpr uint8_t kTelnetWill = 251;
inline constexpr uint8_t kTelnetWont = 252;
inline constexpr uint8_t kTelnetDo = 253;
inline constexpr uint8_t kTelnetDont = 254;
// COM-PORT-OPTION: the server answers each client command with this much added.
inline constexpr uint8_t kComPortServerOffset = 100;

class Telnet {
  public:
    // What the client says first: WILL and DO BINARY and SUPPRESS-GO-AHEAD, WILL
    // COM-PORT-OPTION.
    std::vector<uint8_t> Greeting();

    // The COM-PORT-OPTION commands that set `speed` bit/s, 8 data bits, no parity
    // and 2 stop bits.
    static std::vector<uint8_t> LineSettingCommands(uint32_t speed);
    // SET-CONTROL: DTR on or off, RTS on or off.
    enum class Control : uint8_t { DtrOn = 8, DtrOff = 9, RtsOn = 11, RtsOff = 12 };
    static std::vector<uint8_t> ControlCommand(Control control);

    // Appends `count` data bytes to `out` with every IAC doubled.
    static void Escape(const uint8_t *bytes, std::size_t count, std::vector<uint8_t> *out);
    // The bytes `byte` takes on the connection: 2 for IAC, else 1.
    static std::size_t WireSize(uint8_t byte) { return byte == kTelnetIac ? 2 : 1; }

    // Takes one byte received from the server. True with the data byte in *data when
    // it is one; false when it was part of a command. Answers to the server's
    // negotiation collect in Answers().
    bool Take(uint8_t byte, uint8_t *data);
    // Decodes `count` received bytes in place; returns how many data bytes remain.
    std::size_t TakeAll(uint8_t *bytes, std::size_t count);

    // Answers not yet sent; the caller sends them and clears the vector.
    std::vector<uint8_t> &Answers() { return answers_; }

    // The server agreed to COM-PORT-OPTION (DO 44), or refused it (DONT 44).
    bool ComPortAgreed() const { return comPortAgreed_; }
    bool ComPortRefused() const { return comPortRefused_; }
    // LineSettingCommands(speed), with the settings noted as the ones asked for.
    std::vector<uint8_t> AskLineSettings(uint32_t speed);
    // The server confirmed speed, data size, parity and stop size (its replies 101
    // to 104 to LineSettingCommands).
    bool LineSettingsConfirmed() const { return confirmed_ == 0x0F; }
    // The settings confirmed are those asked for by AskLineSettings.
    bool ConfirmedAsAsked() const { return confirmedValues_ == askedValues_; }
    // The settings the server confirmed and those asked for, such as "9600 bit/s, 7
    // data bits, even parity, 1 stop bit".
    std::string ConfirmedText() const { return SettingsText(confirmedValues_); }
    std::string AskedText() const { return SettingsText(askedValues_); }

  private:
    enum class State { Data, Iac, Option, Sub, SubIac };
    void Negotiate(uint8_t command, uint8_t option);
    void SubnegotiationEnded();
    static std::string SettingsText(const std::array<uint32_t, 4> &values);
    void Answer(uint8_t command, uint8_t option);

    State state_ = State::Data;
    uint8_t command_ = 0;
    std::vector<uint8_t> sub_;
    std::vector<uint8_t> answers_;
    std::bitset<256> ours_;    // options this side has said WILL to, and not withdrawn
    std::bitset<256> theirs_;  // options asked of the server with DO, and not withdrawn
    bool comPortAgreed_ = false;
    bool comPortRefused_ = false;
    unsigned confirmed_ = 0;
    // Speed, data size, parity and stop size: as asked, and as the server confirmed.
    std::array<uint32_t, 4> askedValues_{};
    std::array<uint32_t, 4> confirmedValues_{};
};

}  // namespace vedla
