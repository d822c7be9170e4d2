/*
 * Checks the frame builder against frames written out byte by byte and against a CRC computed one
 * bit at a time. Framed wraps BuildFrame for texts that end at a zero byte, while BitwiseCrc
 * supplies the reference remainder over the text and its CR, the leading LF left out. The bounds
 * tests rest on one sum: a text of n characters needs n + 4 bytes, and a smaller area is refused
 * untouched.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "link/Link.h"
#include "tests/link/LinkTestSupport.h"

namespace vedla::test {
namespace {

// The usual bit-wise loop over the covered bytes, as a reference.
uint16_t BitwiseCrc(const std::string &covered) {
    uint32_t r = 0;
    for (char c : covered) {
        // The cast through uint8_t keeps a char such as \xFE from sign-extending into the upper
        // bits of r.
        r ^= static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8;
        for (int bit = 0; bit < 8; ++bit) {
            // r is wider than the remainder, so the mask drops the bit shifted out: 0x8000 becomes
            // 0x10000, then 0x18001, then 0x8001.
            r = (r & 0x8000U) != 0 ? ((r << 1) ^ 0x8001U) & 0xFFFFU : (r << 1) & 0xFFFFU;
        }
    }
    return static_cast<uint16_t>(r);
}

Bytes Framed(const char *text) {
    uint8_t out[200];
    EXPECT_EQ(BuildFrame(text, out, sizeof out), out);
    // The 4 extra bytes are LF, CR and the two check bytes, so 200 bytes hold a text of up to 196.
    return Bytes(out, out + std::strlen(text) + 4);
}

TEST(Frame, WorkedFrames) {
    struct Case {
        const char *text;
        Bytes frame;
    };
    // Check bytes may equal the framing bytes: R130 ends in 0D, R135 in 0A. For the empty text
    // only CR is covered, and 0x0D00 becomes 0x8009 after eight shifts.
    const Case cases[] = {
        {"R0;1;", {0x0A, 0x52, 0x30, 0x3B, 0x31, 0x3B, 0x0D, 0xCD, 0x2E}},
        {"R1;1;", {0x0A, 0x52, 0x31, 0x3B, 0x31, 0x3B, 0x0D, 0xE7, 0x85}},
        {"R2999;1;", {0x0A, 0x52, 0x32, 0x39, 0x39, 0x39, 0x3B, 0x31, 0x3B, 0x0D, 0x2F, 0xD6}},
        {"", {0x0A, 0x0D, 0x80, 0x09}},
        {"R37;1;", {0x0A, 0x52, 0x33, 0x37, 0x3B, 0x31, 0x3B, 0x0D, 0x00, 0x28}},
        {"R130;1;", {0x0A, 0x52, 0x31, 0x33, 0x30, 0x3B, 0x31, 0x3B, 0x0D, 0xE4, 0x0D}},
        {"R135;1;", {0x0A, 0x52, 0x31, 0x33, 0x35, 0x3B, 0x31, 0x3B, 0x0D, 0x64, 0x0A}},
        {"R31;1;", {0x0A, 0x52, 0x33, 0x31, 0x3B, 0x31, 0x3B, 0x0D, 0xFF, 0xD2}},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(Framed(c.text), c.frame) << "text \"" << c.text << "\"";
    }
}

TEST(Frame, OfATextAsItIsEveryByteIncluded) {
    const struct {
        const char *name;
        std::string text;
    } cases[] = {
        {"a request", "R0;1;"},
        {"an empty text", ""},
        {"the longest request", std::string(196, 'W')},
        {"bytes up to FF", "0;1;\x80\xFE\xFF;"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Bytes(vedla::Frame(c.text)), Framed(c.text.c_str())) << c.name;
    }
    // A zero byte is framed and covered like any other, where BuildFrame's text ends.
    const std::string withZero("0;A\0B;", 7);
    const uint16_t crc = BitwiseCrc(withZero + "\r");
    const Bytes expected =
        Bytes{kLf} + Text(withZero) +
        Bytes{kCr, static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc & 0xFF)};
    EXPECT_EQ(Bytes(vedla::Frame(withZero)), expected);
}

TEST(Frame, CheckValueOf123456789) {
    const uint8_t digits[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(FrameCrc(digits, sizeof digits), 0xA829);
}

TEST(Frame, ByteWiseFormGivesTheBitWiseRemainder) {
    std::mt19937 random(7);
    // Zero is left out because BuildFrame would end the text there.
    std::uniform_int_distribution<int> byte(1, 255);
    for (int round = 0; round < 500; ++round) {
        std::string text(static_cast<std::size_t>(round % 197), '\0');
        for (char &c : text) {
            c = static_cast<char>(byte(random));
        }
        const Bytes frame = Framed(text.c_str());
        const uint16_t expected = BitwiseCrc(text + "\r");
        ASSERT_EQ(frame[text.size() + 2], expected >> 8) << "round " << round;
        ASSERT_EQ(frame[text.size() + 3], expected & 0xFF) << "round " << round;
    }
}

TEST(Frame, WritesExactlyTheFrameAndLeavesTheTextAlone) {
    const std::string text(196, 'W');
    const std::string copy = text;
    uint8_t out[210];
    std::memset(out, 0xAA, sizeof out);
    // The area is given as 200 bytes, exactly 196 + 4; the ten bytes behind it reveal an overrun.
    ASSERT_EQ(BuildFrame(text.c_str(), out, 200), out);
    EXPECT_EQ(text, copy);
    EXPECT_EQ(out[0], kLf);
    EXPECT_EQ(out[197], kCr);
    for (std::size_t i = 200; i < sizeof out; ++i) {
        ASSERT_EQ(out[i], 0xAA) << "byte " << i << " written past the frame";
    }
}

TEST(Frame, RefusesATextThatDoesNotFitItsArea) {
    uint8_t out[200];
    std::memset(out, 0xAA, sizeof out);
    const std::string tooLong(197, 'W');
    EXPECT_EQ(BuildFrame(tooLong.c_str(), out, sizeof out), nullptr);
    // Each refused area is one byte short: 201, 4 and 9 bytes are needed.
    EXPECT_EQ(BuildFrame("", out, 3), nullptr);
    EXPECT_EQ(BuildFrame("R0;1;", out, 8), nullptr);
    for (uint8_t byte : out) {
        ASSERT_EQ(byte, 0xAA) << "a refused frame wrote into its area";
    }
    EXPECT_EQ(BuildFrame("R0;1;", out, 9), out);
}

}  // namespace
}  // namespace vedla::test
