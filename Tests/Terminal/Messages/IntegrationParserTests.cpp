#include "Terminal/Messages/IntegrationParser.h"
#include "Terminal/Remote/HexPath.h"

#include "Platform/Base64.h"

#include <gtest/gtest.h>

using namespace zorvik::terminal;
using zorvik::filekitcore::FSPath;
using E = zorvik::terminal::IntegrationEvent;

namespace ZORVIK_UNITY_ID {

const std::string mark = "0123456789abcdef0123456789abcdef";

std::string b64(std::string_view text) {
    return zorvik::platform::base64Encode(
        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// A private message: mark, ";", then `rest` (name and value), ended by BEL.
std::string priv(const std::string& rest, std::string_view withMark = mark, std::string_view end = "\a") {
    return "\x1b]7777;" + std::string(withMark) + ";" + rest + std::string(end);
}

std::vector<E> feedAll(const std::string& text) {
    IntegrationParser parser(SessionMark{mark});
    return parser.feed(text);
}

TEST(IntegrationParserFields, EveryFieldRule) {
    struct Row {
        std::string rest;
        std::optional<E> event;
    };
    const std::string sixteen = "abcdefghijklmnop";
    const Row rows[] = {
        {"hello;3", E{E::Hello{3}}},
        {"hello;3;zsh", std::nullopt},
        {"hello;", std::nullopt},
        {"hello", std::nullopt},
        {"hello;+3", std::nullopt},
        {"hello;1;zsh;" + HexPath::encode("/home/anna"), E{E::RemoteHello{1, "zsh", "/home/anna"}}},
        {"hello;1;" + sixteen + ";2f", E{E::RemoteHello{1, sixteen, "/"}}},
        {"hello;1;" + sixteen + "q;2f", std::nullopt},
        {"hello;1;Zsh;2f", std::nullopt},
        {"hello;1;;2f", std::nullopt},
        {"hello;1;zsh;7a", std::nullopt},
        {"hello;1;zsh;2F", std::nullopt},
        {"hello;1;zsh;2fff", std::nullopt},
        {"hello;1;zsh;2f;x", std::nullopt},
        {"done", E{E::CommandFinished{std::nullopt}}},
        {"done;", E{E::CommandFinished{std::nullopt}}},
        {"done;0", E{E::CommandFinished{0}}},
        {"done;2147483647", E{E::CommandFinished{2147483647}}},
        {"done;-1", std::nullopt},
        {"done;2147483648", std::nullopt},
        {"done;12a", std::nullopt},
        {"done; 1", std::nullopt},
        {"cdw;0", E{E::RemoteCdWidget{false}}},
        {"cdw;1", E{E::RemoteCdWidget{true}}},
        {"cdw;2", std::nullopt},
        {"cdw;10", std::nullopt},
        {"cdw", std::nullopt},
        {"panes;1", E{E::PaneNamesCapable{}}},
        {"panes", std::nullopt},
        {"panes;11", std::nullopt},
        {"prompt", E{E::PromptMarked{}}},
        {"prompt;idle", E{E::PromptMarked{true}}},
        {"prompt;", std::nullopt},
        {"prompt;busy", std::nullopt},
        {"prompt;a;b", std::nullopt},
        {"preexec", E{E::CommandStarted{}}},
        {"preexec;", std::nullopt},
        {"cwd;" + b64("/tmp/a b;c"), E{E::CwdMarked{FSPath::local("/tmp/a b;c")}}},
        {"cwd;" + b64(std::string_view("/a\0b", 4)), std::nullopt},
        {"cwd;" + b64("tmp"), std::nullopt},
        {"cwd;" + b64("/\xff"), std::nullopt},
        {"cwd;L3Rt\ncA==", std::nullopt},
        {"cwd;L3Rt cA==", std::nullopt},
        {"cwd;", std::nullopt},
        {"cwd", std::nullopt},
        {"cwdx;" + HexPath::encode("/x/\xc3\xa9"), E{E::CwdMarked{FSPath::local("/x/\xc3\xa9")}}},
        {"cwdx;2F78", std::nullopt},
        {"cwdx;2f0078", std::nullopt},
        {"cwdx;2fff", E{E::CwdUnreadable{FSPath::local("/\xff")}}},
        {"cwdx;2fc3", E{E::CwdUnreadable{FSPath::local("/\xc3")}}},
        {"cwdx;ff2f", std::nullopt},
        {"cwdx;78", std::nullopt},
        {"cwdx;", std::nullopt},
        {"cwdx", std::nullopt},
        {"line;", E{E::LineChanged{""}}},
        {"line;" + b64("ls -l"), E{E::LineChanged{"ls -l"}}},
        {"line", std::nullopt},
        {"line;bad!", std::nullopt},
        {"linex;", E{E::LineChanged{""}}},
        {"linex;" + HexPath::encode("cd \xc3\xa9"), E{E::LineChanged{"cd \xc3\xa9"}}},
        {"linex;ff", std::nullopt},
        {"linex;6", std::nullopt},
        {"linex", std::nullopt},
        {"cmd;" + b64("make -j3"), E{E::CommandText{"make -j3"}}},
        {"cmd;", std::nullopt},
        {"cmd", std::nullopt},
        {"cmdt;echo a;b \"c\" \xc3\xa9 $(x)", E{E::CommandText{"echo a;b \"c\" \xc3\xa9 $(x)"}}},
        {"cmdt;", std::nullopt},
        {"cmdt", std::nullopt},
        {"cmdt;a\tb", std::nullopt},
        {"cmdt;a\x7f", std::nullopt},
        {"cmdt;a\xff", std::nullopt},
        {"linet;", E{E::LineChanged{""}}},
        {"linet;cd ~l/\xc3\xa4", E{E::LineChanged{"cd ~l/\xc3\xa4"}}},
        {"linet;a\x01", std::nullopt},
        {"linet;\xc3", std::nullopt},
        {"linet", std::nullopt},
        {"nosuch;1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.rest);
        IntegrationParser parser(SessionMark{mark});
        auto events = parser.feed(priv(row.rest));
        if (row.event) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], *row.event);
        } else {
            EXPECT_TRUE(events.empty());
        }
        EXPECT_EQ(parser.droppedPrivateCount(), 0u);
        EXPECT_EQ(parser.state(), IntegrationParser::State::ground);
    }
}

TEST(IntegrationParserFields, CommonWorkingFolderSequence) {
    struct Row {
        std::string payload;
        std::optional<E> event;
    };
    const Row rows[] = {
        {"file:///Users/x", E{E::Cwd{FSPath::local("/Users/x"), std::nullopt}}},
        {"file://h/x%20y", E{E::Cwd{FSPath::local("/x%20y"), "h"}}},
        {"file://mira.local/", E{E::Cwd{FSPath::local("/"), "mira.local"}}},
        {"file://\xffh/x", E{E::Cwd{FSPath::local("/x"), "\xef\xbf\xbdh"}}},
        {"file://h", std::nullopt},
        {"file://h/\xff", std::nullopt},
        {"http://h/x", std::nullopt},
        {"file:/", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.payload);
        auto events = feedAll("\x1b]7;" + row.payload + "\x1b\\");
        if (row.event) {
            ASSERT_EQ(events.size(), 1u);
            EXPECT_EQ(events[0], *row.event);
            EXPECT_EQ(events[0].as<E::Cwd>()->folder.components(), row.event->as<E::Cwd>()->folder.components());
        } else {
            EXPECT_TRUE(events.empty());
        }
    }
}

TEST(IntegrationParserChunks, AMessageSplitAtEveryBytePosition) {
    const std::string message = priv("prompt");
    const std::string text = "ls\r\n" + message + "$ ";
    const std::size_t begin = 4, end = 4 + message.size();
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
        SCOPED_TRACE(cut);
        IntegrationParser parser(SessionMark{mark});
        auto first = parser.feedLocated(std::string_view(text).substr(0, cut));
        auto second = parser.feedLocated(std::string_view(text).substr(cut));
        if (cut >= end) {
            ASSERT_EQ(first.size(), 1u);
            EXPECT_TRUE(second.empty());
            EXPECT_EQ(first[0], (IntegrationParser::Located{E{E::PromptMarked{}}, begin, end}));
        } else {
            EXPECT_TRUE(first.empty());
            ASSERT_EQ(second.size(), 1u);
            EXPECT_EQ(second[0].event, E{E::PromptMarked{}});
            EXPECT_EQ(second[0].start, cut <= begin ? begin - cut : 0u);
            EXPECT_EQ(second[0].end, end - cut);
        }
    }
    // One byte per chunk, twice over, with the ST ending the second time.
    IntegrationParser parser(SessionMark{mark});
    const std::string twice = text + priv("done;7", mark, "\x1b\\");
    std::vector<E> events;
    for (char c : twice) parser.feed(std::span(reinterpret_cast<const std::uint8_t*>(&c), 1), events);
    EXPECT_EQ(events, (std::vector<E>{E{E::PromptMarked{}}, E{E::CommandFinished{7}}}));
}

TEST(IntegrationParserChunks, TwoMessagesInOneChunkKeepTheirOrderAndPlaces) {
    const std::string a = priv("preexec"), b = priv("done;0", mark, "\x1b\\");
    const std::string text = "x" + a + "out\n" + b;
    IntegrationParser parser(SessionMark{mark});
    auto located = parser.feedLocated(text);
    ASSERT_EQ(located.size(), 2u);
    EXPECT_EQ(located[0], (IntegrationParser::Located{E{E::CommandStarted{}}, 1, 1 + a.size()}));
    const std::size_t bStart = 1 + a.size() + 4;
    EXPECT_EQ(located[1], (IntegrationParser::Located{E{E::CommandFinished{0}}, bStart, bStart + b.size()}));
    // ST and BEL give the same event.
    EXPECT_EQ(feedAll(priv("prompt", mark, "\x1b\\")), feedAll(priv("prompt")));
}

TEST(IntegrationParserMarks, ForeignOrMissingMarksAreDroppedAndCounted) {
    std::string oneDigitOff = mark;
    oneDigitOff[31] = '0';
    std::string upper = mark;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& wrong : {oneDigitOff, upper, mark + "0", mark.substr(1), std::string()}) {
        SCOPED_TRACE(wrong);
        IntegrationParser parser(SessionMark{mark});
        EXPECT_TRUE(parser.feed(priv("prompt", wrong)).empty());
        EXPECT_EQ(parser.droppedPrivateCount(), 1u);
        EXPECT_EQ(parser.feed(priv("prompt")).size(), 1u);
        EXPECT_EQ(parser.droppedPrivateCount(), 1u);
    }
    // Without a mark (also an empty one) every private message is dropped and counted.
    for (const auto& none : {std::optional<SessionMark>(), std::optional<SessionMark>(SessionMark{})}) {
        IntegrationParser parser(none);
        EXPECT_TRUE(parser.feed(priv("prompt") + priv("hello;3")).empty());
        EXPECT_EQ(parser.droppedPrivateCount(), 2u);
        EXPECT_EQ(parser.feed("\x1b]7;file:///a\a").size(), 1u);
    }
    // A mark with no field at all is counted when it does not match, else ignored.
    IntegrationParser parser(SessionMark{mark});
    EXPECT_TRUE(parser.feed("\x1b]7777;" + mark + "\a").empty());
    EXPECT_EQ(parser.droppedPrivateCount(), 0u);
}

TEST(IntegrationParserSequences, NumbersLimitsAndInterruptions) {
    // Five digits at most: 07777 is the private number, 007777 is not (and not counted).
    IntegrationParser parser(SessionMark{mark});
    EXPECT_EQ(parser.feed("\x1b]07777;" + mark + ";prompt\a").size(), 1u);
    EXPECT_TRUE(parser.feed("\x1b]007777;" + mark + ";prompt\a").empty());
    EXPECT_TRUE(parser.feed("\x1b]77770;" + mark + ";prompt\a").empty());
    EXPECT_TRUE(parser.feed("\x1b]7777x" + mark + ";prompt\a").empty());
    EXPECT_EQ(parser.droppedPrivateCount(), 0u);

    // The payload limit: exactly 65536 bytes pass, one more drops the sequence.
    const std::string full = "\x1b]7;file:///" + std::string(65536 - 8, 'a') + "\a";
    auto events = parser.feed(full);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].as<E::Cwd>()->folder.components().front().size(), 65528u);
    const std::string privateFull = priv("cwdx;" + HexPath::encode("/" + std::string(32748, 'a')));
    ASSERT_EQ(privateFull.size(), 7 + 65536u + 1);
    EXPECT_EQ(parser.feed(privateFull).size(), 1u);
    // A folder report one byte over says that the folder is unknown.
    const std::string privateOver = priv("cwdx;" + HexPath::encode("/" + std::string(32748, 'a')) + "a");
    EXPECT_EQ(parser.feed(privateOver), (std::vector<E>{E{E::CwdUnreadable{}}}));
    const std::string over = "\x1b]7;file:///" + std::string(65536 - 7, 'a') + "\a";
    EXPECT_TRUE(parser.feed(over).empty());
    EXPECT_EQ(parser.state(), IntegrationParser::State::ground);
    EXPECT_EQ(parser.feed(priv("prompt")).size(), 1u);

    // ESC "]" inside a payload starts over; any other byte after ESC drops the sequence.
    EXPECT_EQ(parser.feed(priv("cwdx;2f\x1b]7777;" + mark + ";prompt")), (std::vector<E>{E{E::PromptMarked{}}}));
    EXPECT_TRUE(parser.feed(priv("prom\x1bXpt")).empty());
    EXPECT_TRUE(parser.feed("\x1b]7777;" + mark + ";prompt\x1b\x1b]x\a").empty());
    EXPECT_EQ(parser.state(), IntegrationParser::State::ground);
    EXPECT_EQ(parser.feed(priv("prompt")).size(), 1u);

    // Titles and colour codes around a message leave it intact.
    const std::string noisy = "\x1b]0;title\a\x1b[01;34mdir\x1b[0m\x1b]2;t;x\x1b\\" + priv("done;1") +
                              "\x1b]0;\x1b]1;" + priv("preexec") + "\x1b\x1b[K";
    EXPECT_EQ(parser.feed(noisy), (std::vector<E>{E{E::CommandFinished{1}}, E{E::CommandStarted{}}}));
    EXPECT_EQ(parser.droppedPrivateCount(), 0u);
}

TEST(IntegrationParserSequences, ResetDropsAHalfReadMessageAndKeepsTheBuffer) {
    IntegrationParser parser(SessionMark{mark});
    const std::size_t capacity = parser.payloadCapacity();
    EXPECT_GE(capacity, 256u);
    EXPECT_TRUE(parser.feed("\x1b]7777;" + mark + ";pro").empty());
    parser.reset();
    EXPECT_EQ(parser.state(), IntegrationParser::State::ground);
    EXPECT_TRUE(parser.feed("mpt\a").empty());
    EXPECT_EQ(parser.droppedPrivateCount(), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_EQ(parser.feed(priv("line;" + b64("echo " + std::to_string(i)))).size(), 1u);
    EXPECT_EQ(parser.payloadCapacity(), capacity);
    // Without the reset the same two chunks make one message.
    IntegrationParser joined(SessionMark{mark});
    EXPECT_TRUE(joined.feed("\x1b]7777;" + mark + ";pro").empty());
    EXPECT_EQ(joined.feed("mpt\a").size(), 1u);
}

TEST(IntegrationParserSequences, EventsAreHashable) {
    std::unordered_set<E> set{E{E::PromptMarked{}}, E{E::CommandFinished{}}, E{E::CommandFinished{0}},
                              E{E::Cwd{FSPath::local("/a"), "h"}}, E{E::Cwd{FSPath::local("/a"), std::nullopt}}};
    EXPECT_EQ(set.size(), 5u);
    EXPECT_TRUE(set.contains(E{E::CommandFinished{0}}));
}

}  // namespace ZORVIK_UNITY_ID
