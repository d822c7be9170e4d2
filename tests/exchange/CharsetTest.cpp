/*
 * Pins down the character mapping between the program's Windows-1251 text and the 7-bit codes the
 * cash register uses. The tests check the two lookup tables first, then the text functions that
 * apply them to whole strings and buffers. ToDevice and FromDevice adapt those functions to Bytes,
 * so expected values can be written as lists of codes. Going out, several characters may share one
 * code and their difference is lost; coming back, each of the 128 device codes has a character of
 * its own.
 */
#include <gtest/gtest.h>

#include <string>

#include "exchange/Exchange.h"
#include "table/Cp1251.h"
#include "tests/link/LinkTestSupport.h"

namespace vedla::test {
namespace {

Bytes ToDevice(const std::string &cp1251) {
    return Text(TextToDevice(cp1251));
}

std::string FromDevice(const Bytes &codes) {
    return DeviceToText(
        std::string_view(reinterpret_cast<const char *>(codes.data()), codes.size()));
}

TEST(Charset, TheDeviceChart) {
    // Device codes 0x00..0x5A and 0x5E, 0x5F are ASCII; then І Ї Є; then the capitals.
    for (int code = 0; code <= 0x5A; ++code) {
        EXPECT_EQ(DeviceToCp1251[static_cast<std::size_t>(code)], code);
    }
    EXPECT_EQ(FromDevice({0x5B, 0x5C, 0x5D, 0x5E, 0x5F}), ToCp1251("ІЇЄ^_"));
    Bytes capitals;
    for (uint8_t code = 0x60; code <= 0x7F; ++code) {
        capitals.push_back(code);
    }
    // Alphabetical order ends at Щ, 0x79; then come Ъ 0x7A, Ь 0x7B, Ю 0x7C, Я 0x7D, Ы 0x7E and Э
    // 0x7F, so the last codes can't be computed as an offset into the alphabet.
    EXPECT_EQ(FromDevice(capitals), ToCp1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЬЮЯЫЭ"));
}

TEST(Charset, EveryDeviceCodeSurvivesAReadAndAWrite) {
    for (int code = 0; code < 128; ++code) {
        // This holds only while the 128 characters of DeviceToCp1251 differ from each other. The
        // opposite round trip is no identity: 'a' goes out as 0x41 and returns as 'A'.
        EXPECT_EQ(Cp1251ToDevice[DeviceToCp1251[static_cast<std::size_t>(code)]], code) << code;
    }
}

TEST(Charset, EveryOutputIsADeviceCodeAndOnlyZeroGivesZero) {
    for (int byte = 0; byte < 256; ++byte) {
        const uint8_t code = Cp1251ToDevice[static_cast<std::size_t>(byte)];
        EXPECT_LT(code, 0x80) << byte;
        // A zero made from a nonzero byte would cut a converted C string short.
        EXPECT_EQ(code == 0, byte == 0) << byte;
    }
}

TEST(Charset, Examples) {
    const struct {
        const char *written;  // UTF-8, converted to Windows-1251
        Bytes sent;
        const char *readBack;  // UTF-8
    } cases[] = {
        {"ГРУПА 1", {0x63, 0x70, 0x73, 0x6F, 0x60, 0x20, 0x31}, "ГРУПА 1"},
        {"Цена", {0x76, 0x65, 0x6D, 0x60}, "ЦЕНА"},
        {"abc", {0x41, 0x42, 0x43}, "ABC"},
        {"і", {0x5B}, "І"},
        {"[", {0x5B}, "І"},
        {"{|}", {0x5B, 0x5C, 0x5D}, "ІЇЄ"},
        {"\\]", {0x5C, 0x5D}, "ЇЄ"},
        {"ї є", {0x5C, 0x20, 0x5D}, "Ї Є"},
        {"Ёё", {0x20, 0x20}, "  "},
        {"~\x7F`", {0x5E, 0x5F, 0x20}, "^_ "},
        {"ыьэюя", {0x7E, 0x7B, 0x7F, 0x7C, 0x7D}, "ЫЬЭЮЯ"},
        {"W0;1;", {0x57, 0x30, 0x3B, 0x31, 0x3B}, "W0;1;"},
    };
    for (const auto &c : cases) {
        // Both '[' and '{' go out as 0x5B, which reads back as І, so readBack may differ from
        // written.
        const Bytes sent = ToDevice(ToCp1251(c.written));
        EXPECT_EQ(sent, c.sent) << c.written;
        EXPECT_EQ(ToUtf8(FromDevice(sent)), c.readBack) << c.written;
    }
}

TEST(Charset, SmallAndCapitalLettersShareACode) {
    EXPECT_EQ(ToDevice(ToCp1251("абвгдежзийклмнопрстуфхцчшщъыьэюяіїєabcdefghijklmnopqrstuvwxyz")),
              ToDevice(ToCp1251("АБВГДЕЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯІЇЄABCDEFGHIJKLMNOPQRSTUVWXYZ")));
}

TEST(Charset, WhatTheDeviceLacksBecomesASpace) {
    // Everything of 0x80..0xBF but І і Ї ї Є є.
    const Bytes sent = ToDevice(ToCp1251("ЁёҐґЎў\u00A0«»–—№€‰§©®°±"));
    EXPECT_EQ(sent, Bytes(sent.size(), 0x20));
    for (int byte = 0x80; byte < 0xC0; ++byte) {
        const uint8_t code = Cp1251ToDevice[static_cast<std::size_t>(byte)];
        // In this order the bytes are Є, є, Ї, ї, І and і.
        const bool ukrainian = byte == 0xAA || byte == 0xBA || byte == 0xAF || byte == 0xBF ||
                               byte == 0xB2 || byte == 0xB3;
        EXPECT_EQ(code == 0x20, !ukrainian) << byte;
    }
}

TEST(Charset, WholeTextsConvertInPlaceAndAsStrings) {
    // Every byte once: the text forms agree with the tables byte for byte.
    std::string all;
    for (int byte = 0; byte < 256; ++byte) {
        all.push_back(static_cast<char>(byte));
    }
    const std::string codes = TextToDevice(all);
    // The first byte of the input is zero, so equal sizes show that the conversion goes by length
    // and not by a terminator.
    ASSERT_EQ(codes.size(), all.size());
    std::string inPlace = all;
    TextToDevice(inPlace.data(), inPlace.size());
    EXPECT_EQ(inPlace, codes);
    const std::string back = DeviceToText(all);
    ASSERT_EQ(back.size(), all.size());
    char out[256];
    DeviceToText(reinterpret_cast<const uint8_t *>(all.data()), all.size(), out);
    // The buffer has room for the 256 converted bytes and no terminator, hence the explicit
    // length.
    EXPECT_EQ(std::string(out, sizeof out), back);
    for (int byte = 0; byte < 256; ++byte) {
        const auto index = static_cast<std::size_t>(byte);
        // Where char is signed, a byte from 0x80 up would compare as a negative number without the
        // cast.
        EXPECT_EQ(static_cast<uint8_t>(codes[index]), Cp1251ToDevice[index]) << byte;
        EXPECT_EQ(static_cast<uint8_t>(back[index]), DeviceByteToCp1251(static_cast<uint8_t>(byte)))
            << byte;
    }
}

TEST(Charset, BytesWithoutADeviceCodeReadAsASpace) {
    for (int byte = 0x80; byte < 0x100; ++byte) {
        EXPECT_EQ(DeviceByteToCp1251(static_cast<uint8_t>(byte)), kForeignByte) << byte;
    }
    EXPECT_EQ(DeviceToText(std::string_view("\x80\xC1\xFF", 3)), "   ") << "a space each";
}

}  // namespace
}  // namespace vedla::test
