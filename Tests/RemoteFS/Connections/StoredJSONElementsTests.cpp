#include "RemoteFS/Connections/StoredJSONElements.h"

#include "RemoteFS/Connections/ServerPlace.h"
#include "RemoteFS/Connections/ConnectionsFixture.h"

#include <optional>

namespace zorvik::remotefs {
namespace ZORVIK_UNITY_ID {

using testing::bytes;
using testing::text;

std::optional<std::vector<std::string>> split(std::string_view input) {
    auto parts = RawJSON::elements(bytes(input));
    if (!parts) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& p : *parts) out.push_back(text(p));
    return out;
}

using Strings = std::vector<std::string>;

TEST(RawJSONElements, SplitsArraysByTheScannerRules) {
    struct Case {
        std::string_view input;
        std::optional<Strings> expected;
    };
    const Case cases[] = {
        {"[]", Strings{}},
        {" \t\r\n[ \n ] \n", Strings{}},
        {"[] x", std::nullopt},
        {"[1,2]x", std::nullopt},
        {"[1,]", std::nullopt},
        {"[,1]", std::nullopt},
        {"[1 2]", std::nullopt},
        {"[1,2", std::nullopt},
        {"[\"abc]", std::nullopt},
        {"", std::nullopt},
        {"{}", std::nullopt},
        {"[\"a]b\", {\"k\":\"}\"}]", Strings{"\"a]b\"", "{\"k\":\"}\"}"}},
        {R"(["a\"]b"])", Strings{R"("a\"]b")"}},
        {"[[}]", Strings{"[}"}},
        {"[tru,1:2]", Strings{"tru", "1:2"}},
        {"[  {\"a\" : 1}  ,  null ]", Strings{"{\"a\" : 1}", "null"}},
        {"[[1,[2]],{\"x\":[3,{}]}]", Strings{"[1,[2]]", "{\"x\":[3,{}]}"}},
        {"[[1]", std::nullopt},
        {"[\"\\\\\"]", Strings{"\"\\\\\""}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.input), c.expected) << c.input;
}

TEST(RawJSONElements, DeepNestingIsOneElementNotARecursion) {
    std::string deep = "[" + std::string(100000, '[') + std::string(100000, ']') + "]";
    auto parts = RawJSON::elements(bytes(deep));
    ASSERT_TRUE(parts);
    ASSERT_EQ(parts->size(), 1u);
    EXPECT_EQ((*parts)[0].size(), 200000u);
    auto decoded = RawJSON::decodedElements<ServerPlace>(bytes(deep));
    ASSERT_TRUE(decoded);
    EXPECT_NE((*decoded)[0].rawBytes(), nullptr);
}

TEST(RawJSONMembers, SplitsObjectsByTheScannerRules) {
    using Members = std::vector<std::pair<std::string, std::string>>;
    struct Case {
        std::string_view input;
        std::optional<Members> expected;
    };
    const Case cases[] = {
        {" { } ", Members{}},
        {"{}x", std::nullopt},
        {R"({"b":1,"a":[2],"b":"x"})", Members{{"b", "1"}, {"a", "[2]"}, {"b", "\"x\""}}},
        {R"({"a":1,})", std::nullopt},
        {R"({a:1})", std::nullopt},
        {R"({"a" 1})", std::nullopt},
        {R"({"a":})", std::nullopt},
        {R"({"\u0041\"":tru})", Members{{"A\"", "tru"}}},
        {R"({"k":[}, "m" : {"z":"]"} })", Members{{"k", "[}"}, {"m", "{\"z\":\"]\"}"}}},
        {R"({"k":1)", std::nullopt},
        {R"({"\x":1})", std::nullopt},
    };
    for (const auto& c : cases) {
        auto members = RawJSON::members(bytes(c.input));
        std::optional<Members> got;
        if (members) {
            got.emplace();
            for (const auto& m : *members) got->emplace_back(m.key, text(m.value));
        }
        EXPECT_EQ(got, c.expected) << c.input;
    }
}

TEST(RawJSONWriting, RawElementsSurviveAWriteAndASecondReadByteForByte) {
    const auto stored = bytes(R"([ {"name":"Docs","id":"7d0b6c58-0f2a-4c61-9a49-3d1c1f6d2b10","path":"/srv"} , {"id": 5, "keep" : "me"} ])");
    auto elements = RawJSON::decodedElements<ServerPlace>(stored);
    ASSERT_TRUE(elements);
    ASSERT_EQ(elements->size(), 2u);
    ASSERT_NE((*elements)[0].decoded(), nullptr);
    EXPECT_EQ((*elements)[0].decoded()->name(), "Docs");
    ASSERT_NE((*elements)[1].rawBytes(), nullptr);

    auto written = RawJSON::array(*elements);
    ASSERT_TRUE(written);
    EXPECT_EQ(text(*written), R"([{"id":"7D0B6C58-0F2A-4C61-9A49-3D1C1F6D2B10","name":"Docs","path":"/srv"},{"id": 5, "keep" : "me"}])");
    auto again = RawJSON::decodedElements<ServerPlace>(*written);
    ASSERT_TRUE(again);
    EXPECT_EQ(*again, *elements);

    EXPECT_EQ(text(*RawJSON::array(std::vector<StoredElement<ServerPlace>>{})), "[]");
    EXPECT_EQ(RawJSON::decodedElements<ServerPlace>(bytes("[1,]")), std::nullopt);
}

TEST(RawJSONWriting, AnUnencodableElementWritesNothing) {
    std::vector<StoredElement<ServerPlace>> list{
        StoredElement<ServerPlace>::raw(bytes("1")),
        StoredElement<ServerPlace>::value(ServerPlace(filekitcore::Uuid{}, std::string("bad \xFF"), std::nullopt, "/")),
    };
    EXPECT_EQ(RawJSON::array(list), std::nullopt);
}

TEST(RawJSONWriting, ObjectsAreSortedByKeyStably) {
    std::vector<RawJSON::Member> members{{"b", bytes("1")}, {"a", bytes("[ 2 ]")}, {"b", bytes("3")}, {"\"q", bytes("0")}};
    EXPECT_EQ(text(*RawJSON::object(members)), R"({"\"q":0,"a":[ 2 ],"b":1,"b":3})");
    EXPECT_EQ(text(*RawJSON::object({})), "{}");
    EXPECT_EQ(RawJSON::object({{std::string("\xC3"), bytes("1")}}), std::nullopt);
}

class UnreadableCopyTest : public testing::ConnectionsFixture {};

TEST_F(UnreadableCopyTest, KeepsTheFirstNonEmptyCopyOnly) {
    UnreadableCopy::keep({}, defaults, "serverPlaces");
    EXPECT_EQ(defaults.get("serverPlaces.unreadable"), std::nullopt);

    ASSERT_TRUE(defaults.set("serverPlaces.unreadable", platform::DefaultsData{}));
    UnreadableCopy::keep(bytes("first"), defaults, "serverPlaces");
    EXPECT_EQ(stored("serverPlaces.unreadable"), "first");
    UnreadableCopy::keep(bytes("second"), defaults, "serverPlaces");
    EXPECT_EQ(stored("serverPlaces.unreadable"), "first");

    ASSERT_TRUE(defaults.set("other.unreadable", "a string"));
    UnreadableCopy::keep(bytes("data"), defaults, "other");
    EXPECT_EQ(stored("other.unreadable"), "data");
}

}  // namespace
}  // namespace zorvik::remotefs
