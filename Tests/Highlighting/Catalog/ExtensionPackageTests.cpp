#include "Highlighting/Catalog/ExtensionPackage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ZORVIK_UNITY_ID {
using zorvik::highlighting::ExtensionPackage;
using Mapping = ExtensionPackage::Mapping;


std::vector<std::pair<std::string, Mapping>> mappingsOf(const std::string& json) {
    const std::optional<ExtensionPackage> package = ExtensionPackage::decode(json);
    EXPECT_TRUE(package.has_value()) << json;
    return package ? package->mappings("pkg") : std::vector<std::pair<std::string, Mapping>>{};
}

TEST(ExtensionPackage, GrammarsMapToTheirLanguages) {
    const std::string json = R"({
      "name": "ignored",
      "contributes": {
        "languages": [
          {"id": "foo", "extensions": [".foo"], "filenames": ["Foofile"]},
          {"id": "bar", "extensions": [".bar"], "firstLine": "^#!bar"},
          {"id": "foo", "extensions": [".foo2"], "filenames": null, "firstLine": "^foo"},
          {"id": "foo", "firstLine": "^later"},
          {"extensions": [".none"]}
        ],
        "grammars": [
          {"language": "foo", "scopeName": "source.foo", "path": "./syntaxes/foo.json"},
          {"language": "bar", "scopeName": "source.bar", "path": "syntaxes//bar.json"},
          {"scopeName": "source.lone", "path": "lone.json"},
          {"language": "Foo", "scopeName": "source.case", "path": "case.json"},
          {"language": "foo", "path": "noscope.json"},
          {"language": "foo", "scopeName": "source.nopath"},
          {"language": "foo", "scopeName": "source.up", "path": "syntaxes/../foo.json"},
          {"language": "foo", "scopeName": "source.abs", "path": "/etc/foo.json"},
          {"language": "foo", "scopeName": "source.home", "path": "~/foo.json"},
          {"language": "foo", "scopeName": "source.dots", "path": "././/"},
          {"language": "foo", "scopeName": "source.again", "path": "syntaxes/foo.json"}
        ]
      }
    })";
    const Mapping foo{"source.foo", {".foo", ".foo2"}, {"Foofile"}, "^foo"};
    const std::vector<std::pair<std::string, Mapping>> expected{
        {"pkg/syntaxes/foo.json", foo},
        {"pkg/syntaxes/bar.json", {"source.bar", {".bar"}, {}, "^#!bar"}},
        {"pkg/lone.json", {"source.lone", {}, {}, std::nullopt}},
        {"pkg/case.json", {"source.case", {}, {}, std::nullopt}},
        {"pkg/syntaxes/foo.json", {"source.again", {".foo", ".foo2"}, {"Foofile"}, "^foo"}},
    };
    EXPECT_EQ(mappingsOf(json), expected);
}

TEST(ExtensionPackage, ListsDecodeLeniently) {
    // contributes of the wrong type: nothing, but the package decodes.
    for (const std::string contributes : {"[]", "\"x\"", "null", "3"}) {
        const auto package = ExtensionPackage::decode(R"({"contributes": )" + contributes + "}");
        ASSERT_TRUE(package) << contributes;
        EXPECT_EQ(*package, ExtensionPackage{}) << contributes;
    }
    EXPECT_EQ(ExtensionPackage::decode("{}"), ExtensionPackage{});

    // One bad language empties the languages; the grammars stay, without language data.
    const auto badLanguage = mappingsOf(R"({"contributes": {
        "languages": [{"id": "foo", "extensions": [".foo"]}, {"id": "foo", "extensions": ".foo"}],
        "grammars": [{"language": "foo", "scopeName": "source.foo", "path": "foo.json"}]}})");
    EXPECT_EQ(badLanguage, (std::vector<std::pair<std::string, Mapping>>{{"pkg/foo.json", {"source.foo", {}, {}, {}}}}));

    // One bad grammar empties the grammars.
    for (const std::string grammars : {R"([{"scopeName": "a", "path": "a"}, {"scopeName": 3}])",
                                      R"([{"scopeName": "a", "path": "a"}, "x"])", R"({"a": 1})"}) {
        const auto package = ExtensionPackage::decode(R"({"contributes": {"languages": [{"id": "x"}], "grammars": )" +
                                                      grammars + "}}");
        ASSERT_TRUE(package) << grammars;
        EXPECT_TRUE(package->grammars.empty()) << grammars;
        EXPECT_EQ(package->languages.size(), 1u) << grammars;
    }

    for (const std::string text : {"[]", "\"package\"", "{", "", "null"})
        EXPECT_EQ(ExtensionPackage::decode(text), std::nullopt) << text;
}

TEST(ExtensionPackage, RelativePaths) {
    struct Case {
        std::string path;
        std::optional<std::string> location;
    };
    const std::vector<Case> cases{
        {"a.json", "ext/a.json"},   {"./a.json", "ext/a.json"},  {"s//a.json", "ext/s/a.json"},
        {"s/./a.json/", "ext/s/a.json"}, {"a~/b", "ext/a~/b"},      {"..", std::nullopt},
        {"s/../a", std::nullopt},  {"/a", std::nullopt},         {"~/a", std::nullopt},
        {"~a", std::nullopt},      {"", std::nullopt},           {"./", std::nullopt},
        {".//./", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ExtensionPackage::relativePath(c.path, "ext"), c.location) << c.path;
}

}  // namespace ZORVIK_UNITY_ID
