// The record exchange with the cash register: its character set.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace vedla {

// ---------------------------------------------------------------------------
// Character set
//
// The cash register speaks a 7-bit set: ASCII digits, punctuation and Latin
// capitals, І Ї Є at 0x5B..0x5D, the Cyrillic capitals at 0x60..0x7F (the last five
// in the order Ь Ю Я Ы Э). It has no small letters.

// Windows-1251 byte to device code. Small letters fold to capitals, "{|}" to the
// codes of "[\]", every character the device lacks becomes a space.
extern const std::array<uint8_t, 256> AnsiToDevice;

// Device code 0x00..0x7F to Windows-1251 byte.
extern const std::array<uint8_t, 128> DeviceToAnsi;

// What a received byte 0x80..0xFF (no device code) becomes: a space, as every
// character the other side lacks does in AnsiToDevice.
inline constexpr uint8_t kForeignByte = 0x20;

// DeviceToAnsi for 0x00..0x7F, kForeignByte for anything above.
inline uint8_t DeviceByteToAnsi(uint8_t code) {
    return code < DeviceToAnsi.size() ? DeviceToAnsi[code] : kForeignByte;
}

}  // namespace vedla
