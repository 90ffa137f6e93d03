#include "LumoraCore/TextMate/Model/JSONKeyOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

using namespace zorvik::lumoracore;

namespace ZORVIK_UNITY_ID {

using Keys = std::optional<std::vector<std::string>>;

TEST(JSONKeyOrder, ReadsTheMemberNamesOfTheObjectOnThePath) {
    struct Case {
        const char* name;
        std::vector<std::string> path;
        std::string json;
        Keys keys;
    };
    const std::vector<Case> cases{
        {"empty path, empty object", {}, "{}", std::vector<std::string>{}},
        {"empty path, array", {}, "[]", std::nullopt},
        {"empty text", {}, "", std::nullopt},
        {"top level in text order", {}, R"({"b":1,"a":{"x":[1,2]},"c":"}"})", std::vector<std::string>{"b", "a", "c"}},
        {"one step", {"injections"}, R"({"scopeName":"s","injections":{"z":{},"a":{}}})",
         std::vector<std::string>{"z", "a"}},
        {"two steps", {"a", "b"}, R"({"a":{"x":0,"b":{"k2":1,"k1":2}}})", std::vector<std::string>{"k2", "k1"}},
        {"member missing", {"injections"}, R"({"patterns":[]})", std::nullopt},
        {"member is a text", {"injections"}, R"({"injections":"x"})", std::nullopt},
        {"member is a number", {"injections"}, R"({"injections":5})", std::nullopt},
        {"member is an array", {"injections"}, R"({"injections":[{}]})", std::nullopt},
        {"repeated names kept", {}, R"({"a":1,"b":2,"a":3})", std::vector<std::string>{"a", "b", "a"}},
        {"first of repeated path members wins", {"i"}, R"({"i":{"one":1},"i":{"two":2}})",
         std::vector<std::string>{"one"}},
        {"leading whitespace", {}, " \t\r\n{ \"a\" : 1 }", std::vector<std::string>{"a"}},
        {"leading form feed", {}, "\f{\"a\":1}", std::nullopt},
        {"leading no-break space", {}, "\xC2\xA0{\"a\":1}", std::nullopt},
        {"byte-order mark", {}, "\xEF\xBB\xBF{\"a\":1}", std::nullopt},
        {"escapes decoded", {}, R"({"\u0041b":1,"q\"uote":2})", std::vector<std::string>{"Ab", "q\"uote"}},
        {"escape that does not decode", {}, R"({"\x":1})", std::nullopt},
        {"lone surrogate escape", {}, R"({"\ud800":1})", std::nullopt},
        {"invalid UTF-8 without escape", {}, "{\"a\xFF\":1}", std::vector<std::string>{"a\xEF\xBF\xBD"}},
        {"colon then comma", {}, R"({"a":,"b":1})", std::vector<std::string>{"a", "b"}},
        {"trailing comma", {}, R"({"a":1,})", std::nullopt},
        {"trailing comma on the way", {"x"}, R"({"a":1,})", std::nullopt},
        {"missing colon", {}, R"({"a" 1})", std::nullopt},
        {"missing comma", {}, R"({"a":1 "b":2})", std::nullopt},
        {"unterminated name", {}, R"({"a)", std::nullopt},
        {"unterminated value", {}, R"({"a":"x)", std::nullopt},
        {"unclosed skipped value", {"z"}, R"({"a":[1,2)", std::nullopt},
        {"array closed by brace", {}, R"({"a":[1,2},"b":0})", std::vector<std::string>{"a", "b"}},
        {"brackets inside strings", {}, R"({"a":["]}\"[",{"}":1}],"b":0})", std::vector<std::string>{"a", "b"}},
        {"text after the answer", {"i"}, R"({"i":{"k":1}, garbage ][ "unterminated)", std::vector<std::string>{"k"}},
        {"text after the object", {}, R"({"k":1}}}]]nonsense)", std::vector<std::string>{"k"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(JSONKeyOrder::keys(c.path, c.json), c.keys);
    }
}

TEST(JSONKeyOrder, DeepBracketsAreCountedWithoutRecursion) {
    const std::size_t depth = 1 << 20;
    const std::string open(depth, '[');
    const std::string close(depth, ']');
    EXPECT_EQ(JSONKeyOrder::keys({"x"}, "{\"deep\":" + open + close + ",\"x\":{\"k\":0}}"), (Keys{{"k"}}));
    EXPECT_EQ(JSONKeyOrder::keys({}, "{\"deep\":" + open), std::nullopt);
    EXPECT_EQ(JSONKeyOrder::keys({"a", "a", "a"}, std::string(depth, '{')), std::nullopt);
}

TEST(OrderedKeys, RecordedOrderFirstThenUTF16Order) {
    const std::map<std::string, int> map{
        {"b", 0}, {"a", 0}, {"\xEF\xBC\x81", 0} /* U+FF01 */, {"\xF0\x9F\x98\x80", 0} /* U+1F600 */, {"ab", 0}};
    EXPECT_EQ(orderedKeys(map, std::nullopt),
              (std::vector<std::string>{"a", "ab", "b", "\xF0\x9F\x98\x80", "\xEF\xBC\x81"}));
    EXPECT_EQ(orderedKeys(map, std::vector<std::string>{"b", "missing", "\xEF\xBC\x81", "b"}),
              (std::vector<std::string>{"b", "\xEF\xBC\x81", "a", "ab", "\xF0\x9F\x98\x80"}));
    const std::unordered_map<std::string, int> unordered{{"x", 1}, {"y", 2}};
    EXPECT_EQ(orderedKeys(unordered, std::vector<std::string>{"y", "x", "y"}), (std::vector<std::string>{"y", "x"}));
    EXPECT_EQ(orderedKeys(std::map<std::string, int>{}, std::vector<std::string>{"a"}), std::vector<std::string>{});

    // A repeated name in the text is placed once, at its first position.
    const auto recorded = JSONKeyOrder::keys({}, R"({"z":1,"a":2,"z":3})");
    EXPECT_EQ(orderedKeys(std::map<std::string, int>{{"a", 0}, {"z", 0}}, recorded),
              (std::vector<std::string>{"z", "a"}));
}

TEST(JSONKeyOrderHint, NeverTakesPartInEquality) {
    EXPECT_EQ(JSONKeyOrderHint(std::vector<std::string>{"a"}), JSONKeyOrderHint(std::vector<std::string>{"b"}));
    EXPECT_EQ(JSONKeyOrderHint(std::nullopt), JSONKeyOrderHint(std::vector<std::string>{}));
}

}  // namespace ZORVIK_UNITY_ID
