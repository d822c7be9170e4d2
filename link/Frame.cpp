// Frames and their check bytes.
#include <cstring>

#include "link/Link.h"

namespace vedla {
namespace {

// The frame CRC in its byte-wise form. The register is two bytes, high and low.
// For each input byte d:
//   t = high, folded 7 times (t = (t >> 1) ^ high), so that bit j of t is the XOR of
//       bits j..7 of high and bit 0 is its parity;
//   new low  = d ^ t;
//   new high = old low ^ (parity of high moved to bit 7).
// Fed the covered bytes and then two zero bytes, the register holds the remainder
// of those bytes times x^16 divided by x^16 + x^15 + 1: the same value that the
// bit-wise loop (R ^= b << 8; 8 times R = R << 1 ^ (top bit ? 0x8001 : 0)) gives over
// the covered bytes alone.
struct CrcRegister {
    uint8_t high = 0;
    uint8_t low = 0;

    void Feed(uint8_t d) {
        uint8_t t = high;
        for (int i = 0; i < 7; ++i) {
            t = static_cast<uint8_t>((t >> 1) ^ high);
        }
        const uint8_t newLow = static_cast<uint8_t>(d ^ t);
        high = static_cast<uint8_t>(low ^ ((t & 1U) << 7));
        low = newLow;
    }
};

// Hands the frame of the `length` bytes at `text` to `put`, byte by byte: LF, the
// text, CR, the check bytes.
template <typename Put>
void PutFrame(const uint8_t *text, std::size_t length, Put put) {
    CrcRegister crc;
    put(kLf);
    for (std::size_t i = 0; i < length; ++i) {
        put(text[i]);
        crc.Feed(text[i]);
    }
    put(kCr);
    crc.Feed(kCr);
    crc.Feed(0);
    crc.Feed(0);
    put(crc.high);
    put(crc.low);
}

}  // namespace

uint16_t FrameCrc(const uint8_t *bytes, std::size_t count) {
    CrcRegister crc;
    for (std::size_t i = 0; i < count; ++i) {
        crc.Feed(bytes[i]);
    }
    crc.Feed(0);
    crc.Feed(0);
    return static_cast<uint16_t>(crc.high << 8 | crc.low);
}

uint8_t *BuildFrame(const char *text, uint8_t *out, std::size_t outSize) {
    if (outSize < 4) {
        return nullptr;
    }
    // Looks no further into the text than the area could hold.
    const std::size_t length = strnlen(text, outSize - 3);
    if (length + 4 > outSize) {
        return nullptr;
    }
    uint8_t *next = out;
    PutFrame(reinterpret_cast<const uint8_t *>(text), length,
             [&next](uint8_t byte) { *next++ = byte; });
    return out;
}

std::vector<uint8_t> Frame(std::string_view text) {
    std::vector<uint8_t> frame;
    frame.reserve(text.size() + 4);
    PutFrame(reinterpret_cast<const uint8_t *>(text.data()), text.size(),
             [&frame](uint8_t byte) { frame.push_back(byte); });
    return frame;
}

}  // namespace vedla
