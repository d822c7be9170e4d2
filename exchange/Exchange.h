// The record exchange with the cash register: device codes (its 7-bit characters)
// and the read-record and write-record transactions, each one complete blocking exchange on a link
// whose port is open (link/Link.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vedla {

class Link;

// ---------------------------------------------------------------------------
// Device codes
//
// The cash register speaks a 7-bit set, its device codes: ASCII digits, punctuation
// and Latin capitals, І Ї Є at 0x5B..0x5D, the Cyrillic capitals at 0x60..0x7F (the last five
// in the order Ь Ю Я Ы Э). It has no small letters.

// Windows-1251 byte to device code. Small letters fold to capitals, "{|}" to the
// codes of "[\]", every character the device lacks becomes a space.
extern const std::array<uint8_t, 256> Cp1251ToDevice;

// Device code 0x00..0x7F to Windows-1251 byte.
extern const std::array<uint8_t, 128> DeviceToCp1251;

// What a received byte 0x80..0xFF (no device code) becomes: a space, as every
// character the other side lacks does in Cp1251ToDevice.
inline constexpr uint8_t kForeignByte = 0x20;

// DeviceToCp1251 for 0x00..0x7F, kForeignByte for anything above.
inline uint8_t DeviceByteToCp1251(uint8_t code) {
    return code < DeviceToCp1251.size() ? DeviceToCp1251[code] : kForeignByte;
}

// A whole text in Windows-1251 to device codes, byte for byte, in place. A text is
// converted exactly once: device codes 0x60..0x7F would not survive a second pass.
void TextToDevice(char *text, std::size_t length);
std::string TextToDevice(std::string_view text);

// `length` device codes to Windows-1251 (DeviceByteToCp1251) into `out`, which may be
// `codes` itself.
void DeviceToText(const uint8_t *codes, std::size_t length, char *out);
std::string DeviceToText(std::string_view codes);

// ---------------------------------------------------------------------------
// Transactions

// A reply line whose first byte is this ("E") reports an error.
inline constexpr uint8_t kErrorMark = 0x45;

// Results of ReadRecord and WriteRecord (ReadRecord: 0 or more is the length of the
// line placed in the output; WriteRecord: more than 0 is the frame length sent).
inline constexpr int32_t kRecordBadStation = -2;   // station outside 1..99; nothing sent
inline constexpr int32_t kRecordNoSelection = -1;  // the station did not answer selection
inline constexpr int32_t kRecordNoAnswer = -12;    // refused, silent, cut off, overlong, or
                                                   // a request that could not be sent
inline constexpr int32_t kRecordErrorLines = -15;  // an error line on the last of 10 tries
inline constexpr int32_t kRecordTooLong = -16;     // write request over 196 bytes; nothing sent
const char *RecordResultText(int32_t result);

// The longest write request, "W0;<record>;<RecordText>", that fits its frame: 188
// bytes of RecordText for a four-digit record number.
inline constexpr std::size_t kMaxWriteRequest = 196;

// The longest reply line a read takes. The register answers "R0;<record>;" with
// "0;<record>;" and the record's RecordText: for a record written by the longest
// request that is the request without its "W", so every record a write can store
// comes back whole. A longer line fails the read as overlong.
inline constexpr std::size_t kMaxReadLine = kMaxWriteRequest - std::string_view("W").size();

// ReadRecord's output area must hold this many bytes: a line of up to kMaxReadLine
// bytes and its terminating zero.
inline constexpr std::size_t kReadOutputSize = kMaxReadLine + 1;

// What the register did on the last attempt of a failed transaction.
enum class ReplyFault {
    None,         // no failure, or nothing was sent
    NoSelection,  // the selection was not answered with a status line
    Silence,      // no byte where the answer to the request was due
    Refusal,      // a byte other than ACK in place of the ACK
    ErrorLine,    // an error line, on the last of 10 tries
    Unreadable,   // a reply cut off, too long, never ended, or holding a NUL
};

// The requests name the register's article table, table 0: "R0;<record>;" and
// "W0;<record>;<RecordText>".

// Reads record `record` of the article table from station `station` (1..99) on
// `link`. On success `output` holds the record line in Windows-1251 without its CR,
// zero-terminated, and the result is its length; on failure `output` is left as it
// was. A reply byte 0x80..0xFE becomes kForeignByte; a reply line holding a NUL fails
// the read (kRecordNoAnswer), as it could not be passed on whole. The link's port
// must be open.
//
// After a failure, what the line still brings is let arrive and dropped
// (Link::SettleInput), so that one bad reply costs one attempt and not the link.
// On a failure `fault`, when given, says what the register did.
int32_t ReadRecord(Link &link, int32_t station, int32_t record, char *output,
                   ReplyFault *fault = nullptr);

// Writes the zero-terminated RecordText `text` (Windows-1251, left unchanged) as record
// `record` of the article table at station `station` (1..99) on `link`; up to 10
// attempts, repeated on a refusal or an error line. Returns the length of the frame
// sent; the register's reply line is left in the link's reply buffer. The link's port
// must be open. After a failure the input is settled as in ReadRecord, and `fault`,
// when given, says what the register did.
int32_t WriteRecord(Link &link, int32_t station, int32_t record, const char *text,
                    ReplyFault *fault = nullptr);

}  // namespace vedla
