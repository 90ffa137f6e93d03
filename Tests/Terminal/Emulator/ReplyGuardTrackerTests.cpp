#include "Terminal/Emulator/EmulatorReplyGuard.h"
#include "Terminal/Emulator/EscapeSequenceTracker.h"

#include <gtest/gtest.h>

#include <string>

using namespace zorvik::terminal;

namespace ZORVIK_UNITY_ID {

std::string guarded(std::string_view chunk) {
    const auto out = EmulatorReplyGuard::neutralized(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
    return std::string(out.begin(), out.end());
}

void feed(EscapeSequenceTracker& t, std::string_view bytes) {
    t.consume(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

TEST(EmulatorReplyGuard, NeutralisesChecksumAndClipboardReportsOnly) {
    struct Row {
        std::string in, out;
    };
    const Row rows[] = {
        {"\x1bP1!~3A2F\x1b\\", "\x1bP1!~0000\x1b\\"},
        {"\x90" "1!~3A2F\x9c", "\x90" "1!~0000\x9c"},
        {"\x1bP1!~3a2f\x9c", "\x1bP1!~0000\x9c"},           // 7-bit introducer, 8-bit terminator
        {"\x90" "12!~ab\x1b\\", "\x90" "12!~0000\x1b\\"},   // and the reverse
        {"\x1bP!~0A0B\x1b\\", "\x1bP!~0000\x1b\\"},         // no request number
        {"\x1bPx!~0A0B\x1b\\", "\x1bPx!~0A0B\x1b\\"},       // a letter before "!"
        {"\x1bP1!~0G0B\x1b\\", "\x1bP1!~0G0B\x1b\\"},       // not hexadecimal
        {"\x1bP1!~\x1b\\", "\x1bP1!~\x1b\\"},               // nothing after "~"
        {"\x1bP1!x12\x1b\\", "\x1bP1!x12\x1b\\"},           // no "~"
        {"\x1bP1!~12", "\x1bP1!~12"},                       // unterminated
        {"\x1b]52;c;c2VjcmV0\x1b\\", "\x1b]52;c;\x1b\\"},
        {"\x9d" "52;pc;c2VjcmV0\x07\x9c", "\x9d" "52;pc;\x9c"},
        {"\x1b]52;c\x1b\\", "\x1b]52;c\x1b\\"},             // no second ";"
        {"\x1b]11;rgb:0000/0000/0000\x1b\\", "\x1b]11;rgb:0000/0000/0000\x1b\\"},
        {"a", "a"},
        {"\x1b[A", "\x1b[A"},
        {"", ""},
        {"\x1bP", "\x1bP"},
        // Reports anywhere in a chunk, each on its own.
        {"\x1bP1!~3A2F\x1b\\x", "\x1bP1!~0000\x1b\\x"},
        {"ls\r\x1b]52;c;c2VjcmV0\x1b\\\x1bP7!~FFFF\x9c" "done",
         "ls\r\x1b]52;c;\x1b\\\x1bP7!~0000\x9c" "done"},
        {"\x1b]52;c;YQ==\x1b\\\x1b]52;p;Yg==\x1b\\", "\x1b]52;c;\x1b\\\x1b]52;p;\x1b\\"},
        {"\x1b[?1;2c\x1bP1$r0m\x1b\\", "\x1b[?1;2c\x1bP1$r0m\x1b\\"},
    };
    for (const Row& row : rows) EXPECT_EQ(guarded(row.in), row.out) << ::testing::PrintToString(row.in);
}

TEST(EmulatorReplyGuard, PasteLosesEveryEndMarker) {
    auto body = [](std::string_view text) {
        const auto out = EmulatorReplyGuard::pasteBody(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return std::string(out.begin(), out.end());
    };
    EXPECT_EQ(body("echo hi\x1b[201~; rm -rf x\r"), "echo hi; rm -rf x\r");
    EXPECT_EQ(body("\x1b[20\x1b[201~1~tail"), "tail");  // the marker that the removal forms goes too
    EXPECT_EQ(body("\x1b[200~plain\x1b[201"), "\x1b[200~plain\x1b[201");
}

TEST(EscapeSequenceTracker, MarginModeFollowsSetResetAndRestores) {
    EscapeSequenceTracker t;
    feed(t, "\x1b[?69h");
    EXPECT_TRUE(t.marginMode);
    feed(t, "\x1b[?69l");
    EXPECT_FALSE(t.marginMode);
    feed(t, "\x1b" "8");
    EXPECT_TRUE(t.marginMode);
    feed(t, "\x1b[?69l\x1b[u");
    EXPECT_TRUE(t.marginMode);
    feed(t, "\x1b[?69l\x1b[?1049l");
    EXPECT_TRUE(t.marginMode);
    feed(t, "\x1b" "c");
    EXPECT_FALSE(t.marginMode);
    EXPECT_TRUE(t.marginModeWasOn);
    // An unclear sequence that could set modes counts as on once the mode was ever on.
    feed(t, "\x1b[?1 h");
    EXPECT_TRUE(t.marginMode);

    EscapeSequenceTracker fresh;
    feed(fresh, "\x1b[?1:69h");  // not plain, but names 69
    EXPECT_TRUE(fresh.marginModeWasOn);
    EXPECT_TRUE(fresh.marginMode);
}

TEST(EscapeSequenceTracker, StatesAcrossChunksAndStrings) {
    EscapeSequenceTracker t;
    feed(t, "abc\x1b[3");
    EXPECT_EQ(t.state, EscapeSequenceTracker::State::controlSequence);
    feed(t, "J");
    EXPECT_TRUE(t.inGround());
    feed(t, "\x1b]0;title");
    EXPECT_EQ(t.state, EscapeSequenceTracker::State::operatingSystemCommand);
    feed(t, "\x07");
    EXPECT_TRUE(t.inGround());
    feed(t, "\x1bPq\x07");
    EXPECT_EQ(t.state, EscapeSequenceTracker::State::controlString);  // BEL ends no control string
    feed(t, "\x1b\\");
    EXPECT_TRUE(t.inGround());
    feed(t, "\x1b(");
    EXPECT_EQ(t.state, EscapeSequenceTracker::State::escapeIntermediate);
    feed(t, "B");
    EXPECT_TRUE(t.inGround());
    feed(t, "\x1b[12\x18");
    EXPECT_TRUE(t.inGround());  // CAN cancels
    feed(t, "\x1b\x05");
    EXPECT_EQ(t.state, EscapeSequenceTracker::State::escape);  // a control inside changes nothing
}

TEST(EscapeSequenceTracker, ParameterClampAndTwentyFifthParameter) {
    EscapeSequenceTracker t;
    feed(t, "\x1b[99999;7");
    EXPECT_EQ(t.controlSequenceParameters, (std::vector<int>{65535, 7}));
    EXPECT_TRUE(t.controlSequenceIsPlain);
    std::string many = "\x1b[";
    for (int i = 1; i < 24; ++i) many += std::to_string(i) + ";";
    many += "24";
    feed(t, many);
    EXPECT_EQ(t.controlSequenceParameters.size(), 24u);
    EXPECT_TRUE(t.controlSequenceIsPlain);
    feed(t, ";25");
    EXPECT_EQ(t.controlSequenceParameters.size(), 24u);
    EXPECT_FALSE(t.controlSequenceIsPlain);
    feed(t, "m");
    EXPECT_TRUE(t.inGround());

    feed(t, "\x1b[>1;2c");
    EXPECT_EQ(t.controlSequencePrefix, std::uint8_t('>'));
    feed(t, "\x1b[1>2c");
    EXPECT_FALSE(t.controlSequenceIsPlain);  // a prefix after the start
}

}  // namespace ZORVIK_UNITY_ID
