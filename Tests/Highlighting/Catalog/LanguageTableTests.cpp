#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/LanguageTable.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {

using zorvik::highlighting::GrammarManifest;
using zorvik::highlighting::LanguageTable;
using Rule = LanguageTable::Rule;

Rule shipped(std::string scope) {
    Rule rule;
    rule.scopeName = std::move(scope);
    return rule;
}
Rule user(std::string scope, std::string path) {
    Rule rule = shipped(std::move(scope));
    rule.userPath = std::move(path);
    return rule;
}
Rule withExtensions(Rule rule, std::vector<std::string> extensions) {
    rule.extensions = std::move(extensions);
    return rule;
}
Rule withNames(Rule rule, std::vector<std::string> names) {
    rule.fileNames = std::move(names);
    return rule;
}
Rule withPatterns(Rule rule, std::vector<std::string> patterns) {
    rule.fileNamePatterns = std::move(patterns);
    return rule;
}

std::optional<std::string> resolve(std::string name, const std::vector<Rule>& rules, std::string line = {},
                                   const LanguageTable::FirstLineTest& test = {}) {
    return LanguageTable::resolve(name, line, rules, test);
}

TEST(LanguageTable, NamesPatternsAndExtensionsChooseInTheirOrder) {
    struct Case {
        const char* name;
        std::vector<Rule> rules;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        // The user rule wins on equal ground, in every step.
        {"a.rb", {withExtensions(shipped("s"), {"rb"}), withExtensions(user("u", "x.json"), {".RB"})}, "u"},
        {"Gemfile", {withNames(shipped("s"), {"gemfile"}), withNames(user("u", "x.json"), {"Gemfile"})}, "u"},
        {"a.conf", {withPatterns(shipped("s"), {"*.conf"}), withPatterns(user("u", "x.json"), {"*.CONF"})}, "u"},
        // A longer extension beats precedence; a whole name beats any extension.
        {"x.h.in", {withExtensions(user("u", "x.json"), {"in"}), withExtensions(shipped("s"), {"h.in"})}, "s"},
        {"CMakeLists.txt", {withExtensions(user("u", "x.json"), {"txt"}), withNames(shipped("s"), {"CMakeLists.txt"})}, "s"},
        {"welcome.blade.php", {withExtensions(shipped("php"), {"php"}), withExtensions(shipped("blade"), {"blade.php"})}, "blade"},
        {"welcome.blade.php", {withExtensions(shipped("blade"), {"blade.php"}), withExtensions(shipped("php"), {"php"})}, "blade"},
        // Equal length: the first in precedence order.
        {"a.rb", {withExtensions(shipped("one"), {"rb"}), withExtensions(shipped("two"), {"rb"})}, "one"},
        // A name that is only the dotted extension.
        {".bashrc", {withExtensions(shipped("s"), {"bashrc"})}, std::nullopt},
        {".bashrc", {withNames(shipped("s"), {".bashrc"})}, "s"},
        {"a.", {withExtensions(shipped("s"), {"."})}, std::nullopt},
        // Patterns.
        {"nginx.conf", {withPatterns(shipped("s"), {"*.conf"})}, "s"},
        {".conf", {withPatterns(shipped("s"), {"*.conf"})}, "s"},
        {"Dockerfile.dev", {withPatterns(shipped("s"), {"Dockerfile.*"})}, "s"},
        {"Dockerfile", {withPatterns(shipped("s"), {"Dockerfile.*"})}, std::nullopt},
        {"a", {withPatterns(shipped("s"), {"a*a"})}, std::nullopt},
        {"aXa", {withPatterns(shipped("s"), {"a*a"})}, "s"},
        {"anything", {withPatterns(shipped("s"), {"*"})}, "s"},
        {"abcd", {withPatterns(shipped("s"), {"a**c*d"})}, "s"},
        {"abdc", {withPatterns(shipped("s"), {"a*c*d"})}, std::nullopt},
        {"Makefile", {withPatterns(shipped("s"), {"makefile"})}, "s"},
        // Unicode lower-casing and canonical equivalence.
        {"ÄRGER.TXT", {withNames(shipped("s"), {"\x61\xCC\x88rger.txt"})}, "s"},
        {"none", {}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(resolve(c.name, c.rules), c.expected) << c.name;
}

TEST(LanguageTable, UserRulesComeFirstByTheBytesOfTheirPath) {
    const std::vector<Rule> rules = {shipped("s"), user("a", "a.json"), user("B", "B.json"), user("a2", "a.json")};
    const std::vector<Rule> ordered = LanguageTable::precedenceOrdered(rules);
    std::vector<std::string> scopes;
    for (const Rule& rule : ordered) scopes.push_back(rule.scopeName);
    EXPECT_EQ(scopes, (std::vector<std::string>{"B", "a", "a2", "s"}));
    EXPECT_EQ(resolve("x.y", {withExtensions(user("a", "a.json"), {"y"}), withExtensions(user("B", "B.json"), {"y"})}),
              "B");
}

TEST(LanguageTable, InterpreterNames) {
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"#!/usr/bin/env ruby3.3", "ruby"},
        {"#! /bin/sh -e", "sh"},
        {"#!/usr/bin/env -S node --flag", "node"},
        {"#!/usr/bin/env", std::nullopt},
        {"#!/usr/bin/env -S", std::nullopt},
        {"#!/opt/3", std::nullopt},
        {"\xEF\xBB\xBF#!/bin/bash", "bash"},
        {"#!/usr/bin/PERL5", "perl"},
        {"#!\t/usr/local/bin/python3.12\t-u", "python"},
        {"#!", std::nullopt},
        {"#!/", std::nullopt},
        {"# not", std::nullopt},
        {" #!/bin/sh", std::nullopt},
    };
    for (const auto& [line, expected] : cases) {
        const auto program = LanguageTable::shebangProgram(line);
        EXPECT_EQ(program, expected) << line;
    }
}

TEST(LanguageTable, FirstLineSteps) {
    Rule bySheBang = shipped("ruby");
    bySheBang.shebangs = {"Ruby"};
    Rule byPrefix = shipped("xml");
    byPrefix.firstLinePrefix = "<?XML";
    Rule byPattern = user("php", "php.json");
    byPattern.firstLineMatch = "";
    const std::vector<Rule> rules = {byPattern, bySheBang, byPrefix};
    std::vector<std::string> seen;
    const LanguageTable::FirstLineTest anything = [&](const std::string&, const std::string& line) {
        seen.push_back(line);
        return true;
    };
    EXPECT_EQ(resolve("x", rules, "#!/usr/bin/env ruby3.3", anything), "ruby");
    EXPECT_EQ(resolve("x", rules, "\xEF\xBB\xBF<?xml version", anything), "xml");
    EXPECT_EQ(resolve("x", rules, "\xEF\xBB\xBFhello", anything), "php");
    EXPECT_EQ(seen, (std::vector<std::string>{"hello"}));
    // An empty first line skips every first-line step, even a pattern that matches the empty text.
    EXPECT_EQ(resolve("x", rules, "", anything), std::nullopt);
    EXPECT_EQ(resolve("x", rules, "\xEF\xBB\xBF", anything), std::nullopt);
    EXPECT_EQ(resolve("x", rules, "hello", [](const std::string&, const std::string&) { return false; }), std::nullopt);
}

TEST(LanguageTable, BundledRulesFollowTheManifest) {
    GrammarManifest manifest;
    GrammarManifest::Entry entry;
    entry.scopeName = "source.c";
    entry.extensions = {"c"};
    entry.fileNames = {"x"};
    entry.fileNamePatterns = {"*.c.in"};
    entry.shebangs = {"tcc"};
    entry.firstLinePrefix = "/*";
    GrammarManifest::Entry bare;
    bare.scopeName = "source.d";
    manifest.grammars = {entry, bare};
    const std::vector<Rule> rules = LanguageTable::bundledRules(manifest);
    ASSERT_EQ(rules.size(), 2u);
    EXPECT_EQ(rules[0], (Rule{"source.c", {"c"}, {"x"}, {"*.c.in"}, {"tcc"}, "/*", std::nullopt, std::nullopt}));
    EXPECT_EQ(rules[1], shipped("source.d"));
}

}  // namespace ZORVIK_UNITY_ID
