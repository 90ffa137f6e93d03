#pragma once
// Chooses the grammar for a file from its name and first line: whole names, name patterns,
// extensions, the interpreter of a "#!" line, a first-line prefix and first-line regular
// expressions, in this order; within each step user rules come before the shipped ones.
// Stateless; callable from any thread.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::highlighting {

struct GrammarManifest;

struct LanguageTable {
    struct Rule {
        std::string scopeName;
        std::vector<std::string> extensions;        // with or without one leading dot
        std::vector<std::string> fileNames;         // whole names
        std::vector<std::string> fileNamePatterns;  // "*" stands for any run of characters
        std::vector<std::string> shebangs;          // interpreter names without version suffix
        std::optional<std::string> firstLinePrefix;
        std::optional<std::string> firstLineMatch;  // a regular expression, applied as written
        std::optional<std::string> userPath;        // the user grammar file; none for a shipped rule

        bool operator==(const Rule&) const = default;
    };

    // Answers whether the pattern finds a match in the first line.
    using FirstLineTest = std::function<bool(const std::string& pattern, const std::string& line)>;

    // One rule per manifest entry, in manifest order.
    static std::vector<Rule> bundledRules(const GrammarManifest& manifest);
    // User rules by the bytes of their path (stable), then the shipped rules as given.
    static std::vector<Rule> precedenceOrdered(const std::vector<Rule>& rules);
    // The interpreter a "#!" line names, lower-cased and without version suffix ("ruby3.3" gives
    // "ruby"); "env" gives the program it starts.
    static std::optional<std::string> shebangProgram(std::string_view line);
    // The scope name of the chosen rule, or none.
    static std::optional<std::string> resolve(std::string_view fileName, std::string_view firstLine,
                                              const std::vector<Rule>& rules, const FirstLineTest& matchesFirstLine);

    // The comparison form of names, extensions, patterns and prefixes: the full Unicode lower-case
    // form (root locale) in composed form for valid UTF-8; other bytes unchanged.
    static std::string lowered(std::string_view text);
    // The text without one leading U+FEFF.
    static std::string_view withoutByteOrderMark(std::string_view text);
};

}  // namespace zorvik::highlighting
