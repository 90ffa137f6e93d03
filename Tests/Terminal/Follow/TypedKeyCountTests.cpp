#include "Terminal/Follow/TypedKeyCount.h"

#include <gtest/gtest.h>

#include <functional>

using namespace zorvik::terminal;

namespace ZORVIK_UNITY_ID {

using Mode = TypedKeyCount::InputMode;
using Step = std::function<void(TypedKeyCount&)>;

Step sent(std::string bytes, Mode mode = Mode::raw) {
    return [bytes = std::move(bytes), mode](TypedKeyCount& count) { count.noteSent(bytes, mode); };
}
Step sentBytes(std::string bytes) {  // the form without a mode
    return [bytes = std::move(bytes)](TypedKeyCount& count) { count.noteSent(bytes); };
}
Step blind(std::int64_t n, bool interrupt = false, std::optional<Mode> mode = std::nullopt) {
    return [=](TypedKeyCount& count) {
        if (mode) count.noteSent(n, interrupt, *mode);
        else count.noteSent(n, interrupt);
    };
}
const Step prompt = [](TypedKeyCount& count) { count.promptMarked(); };
const Step idlePrompt = [](TypedKeyCount& count) { count.promptMarked(true); };
const Step command = [](TypedKeyCount& count) { count.commandStarted(); };
const Step provenEmpty = [](TypedKeyCount& count) { count.lineProvenEmpty(); };
const Step ownLine = [](TypedKeyCount& count) { count.noteOwnLine(); };
const Step altEntered = [](TypedKeyCount& count) { count.alternateScreenEntered(); };
const Step altLeft = [](TypedKeyCount& count) { count.alternateScreenLeft(); };
const Step release = [](TypedKeyCount& count) { count.releaseAlternateBytes(); };

TEST(TypedKeyCount, Scenarios) {
    struct Row {
        std::string_view name;
        std::vector<Step> steps;
        std::int64_t keys;
        bool awaitRelease = false;
    };
    const Row rows[] = {
        {"fresh", {}, 0},
        {"typed at a prompt", {prompt, sent("ls")}, 2},
        {"ended by Enter", {prompt, sent("ls"), sent("\r")}, 3},
        {"its command started", {prompt, sent("ls\r"), command}, 0},
        {"line feed ends a line too", {prompt, sentBytes("ls\n"), command}, 0},
        {"typed while a command runs", {prompt, sent("sleep\r"), command, sent("xy")}, 2},
        {"an Enter-only prompt starts over",
         {prompt, sent("sleep\r"), command, sent("xy"), prompt, sent("\r"), prompt}, 0},
        // A prompt with no command since the last one: the shell read a line that ran nothing.
        {"a prompt without a command consumes the line",
         {prompt, sent("sleep\r"), command, sent("xy"), prompt, sent("a\r"), prompt}, 0},
        {"a prompt without a command consumes a line after Escape",
         {prompt, sent("sleep\r"), command, sent("xy\x1b"), prompt, sent("\r"), prompt}, 0},
        {"a line emptied by editing", {prompt, sent("abc\x7f\x7f\x7f\r"), prompt}, 0},
        {"only the oldest line is consumed", {prompt, sent("\x15\r"), sent("ls\r"), prompt}, 3},
        {"a prompt after a command consumes nothing more",
         {prompt, sent("true\r"), sent("ls\r"), command, prompt}, 3},
        {"an interrupt explains the prompt", {prompt, sent("ab\r"), sent("x\x03"), prompt}, 0},
        // Lines read by a program: only a prompt that found nothing waiting says they are gone.
        {"lines into cat, then a prompt", {prompt, sent("cat\r"), command, sent("a\rb\r\x04"), prompt}, 5},
        {"lines into cat, then an idle prompt", {prompt, sent("cat\r"), command, sent("a\rb\r\x04"), idlePrompt}, 0},
        {"keys after an idle prompt count", {prompt, sent("cat\r"), command, sent("a\r"), idlePrompt, sent("l")}, 1},
        {"Ctrl-C closes a line", {prompt, sent("abc\x03")}, 4},
        {"the next prompt drops it", {prompt, sent("abc\x03"), prompt}, 0},
        {"bytes after Ctrl-C stay", {prompt, sent("abc\x03" "de"), prompt}, 2},
        {"Ctrl-O runs a line without a command start", {prompt, sent("ab\x0f")}, 3},
        {"canonical password", {prompt, sent("sudo x\r"), command, sent("secret\r", Mode::canonical)}, 0},
        {"canonical password in pieces",
         {prompt, sent("sudo x\r"), command, sent("se", Mode::canonical), sent("cr", Mode::canonical),
          sent("et", Mode::canonical), sent("\r", Mode::canonical)},
         0},
        {"a byte after the password's line end",
         {prompt, sent("sudo x\r"), command, sent("sec", Mode::canonical), sent("ret\rz", Mode::canonical)}, 1},
        {"raw bytes before a canonical line stay",
         {prompt, sent("sudo x\r"), command, sent("ab"), sent("pw\r", Mode::canonical)}, 2},
        {"alternate screen bytes", {prompt, sent("vi\r"), command, sent("ihello", Mode::alternateScreen)}, 6},
        {"left, awaiting release",
         {prompt, sent("vi\r"), command, sent("ihello", Mode::alternateScreen), altLeft}, 6, true},
        {"released", {prompt, sent("vi\r"), command, sent(":q", Mode::alternateScreen), altLeft, release}, 0},
        {"entered again withdraws the release",
         {prompt, sent("vi\r"), command, sent(":q", Mode::alternateScreen), altLeft, altEntered, release}, 2},
        {"release without leaving does nothing",
         {prompt, sent("vi\r"), command, sent(":q", Mode::alternateScreen), release}, 2},
        {"an Enter-only prompt clears released-awaiting bytes",
         {prompt, sent("vi\r"), command, sent(":q", Mode::alternateScreen), altLeft, prompt, sent("\r"), prompt}, 0},
        {"blind alternate bytes", {prompt, blind(3, true, Mode::alternateScreen)}, 3},
        {"own line", {prompt, sent("ab"), ownLine, command}, 2},
        {"own line before the user's", {prompt, sent("x\r"), ownLine, command}, 0},
        {"own line without lines", {prompt, ownLine, command}, 0},
        {"blind count of 0", {prompt, blind(0)}, 0},
        {"blind count below 0", {prompt, blind(-5, true)}, 0},
        {"blind count", {prompt, blind(3)}, 3},
        {"blind count, then a command", {prompt, blind(3), command}, 0},
        {"blind interrupt", {prompt, sent("ab"), blind(1, true), prompt}, 0},
        {"blind bytes before an interrupt", {prompt, blind(2), blind(1, true), prompt}, 0},
        {"type-ahead survives a proven empty line",
         {prompt, sent("sleep\r"), command, sent("abcde"), prompt, sent("xy"), provenEmpty}, 5},
        {"proven empty after a fresh prompt", {prompt, sent("xy"), provenEmpty}, 0},
        {"proven empty keeps blind type-ahead", {prompt, sent("s\r"), command, blind(4), prompt, blind(2), provenEmpty}, 4},
        {"proven empty before any prompt", {sent("xy"), provenEmpty}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TypedKeyCount count;
        for (const Step& step : row.steps) step(count);
        EXPECT_EQ(count.keys(), row.keys);
        EXPECT_EQ(count.hasKeys(), row.keys > 0);
        EXPECT_EQ(count.alternateBytesAwaitRelease(), row.awaitRelease);
    }
}

TEST(TypedKeyCount, PromptFloorsAndLines) {
    TypedKeyCount count;
    EXPECT_EQ(count.tailAtPrompt, TypedKeyCount::unbounded);
    count.promptMarked();
    EXPECT_EQ(count.tailAtPrompt, 0);
    EXPECT_EQ(count.blindAtPrompt, 0);
    count.noteSent(std::string_view("ls\r"));
    ASSERT_EQ(count.lines.size(), 1u);
    EXPECT_EQ(count.lines.front(), (TypedKeyCount::Line{3, true}));
    count.noteSent(std::string_view("a\x03"));
    EXPECT_EQ(count.lines.back(), (TypedKeyCount::Line{2, false}));
    EXPECT_EQ(count.beforeInterrupt, (TypedKeyCount::Mark{2, 0}));
    count.commandStarted();  // runs "ls", which lay before the interrupt
    EXPECT_EQ(count.beforeInterrupt, (TypedKeyCount::Mark{1, 0}));
    count.promptMarked();
    EXPECT_FALSE(count.hasKeys());
    EXPECT_FALSE(count.beforeInterrupt);
    TypedKeyCount untouched;
    untouched.noteSent(std::string_view{});
    untouched.noteSent(std::string_view{}, Mode::alternateScreen);
    untouched.noteSent(0, true, Mode::raw);
    EXPECT_EQ(untouched, TypedKeyCount{});
}

TEST(TypedKeyCount, InputModeFromTheTerminalFlags) {
    struct Row {
        bool alternate;
        std::optional<bool> canonical, echo;
        Mode mode;
    };
    const Row rows[] = {
        {true, true, false, Mode::alternateScreen},
        {true, std::nullopt, std::nullopt, Mode::alternateScreen},
        {false, true, false, Mode::canonical},
        {false, true, true, Mode::raw},
        {false, false, false, Mode::raw},
        {false, std::nullopt, false, Mode::raw},
        {false, true, std::nullopt, Mode::raw},
        {false, std::nullopt, std::nullopt, Mode::raw},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(TypedKeyCount::resolve(row.alternate, row.canonical, row.echo), row.mode)
            << row.alternate << " " << row.canonical.value_or(2) << " " << row.echo.value_or(2);
    }
}

}  // namespace ZORVIK_UNITY_ID
