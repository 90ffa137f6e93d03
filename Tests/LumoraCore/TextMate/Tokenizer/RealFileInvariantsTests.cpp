// Invariants of the tokenizer over real files found on every build machine: the project's own
// C++ sources, the compiler's standard library headers and the Python standard library. Each line's
// tokens cover it from 0 without gap or overlap with rising offsets, every scope list starts
// with the grammar's scope name, tokenizing a line again from the same state ends in an equal
// state, and a stop request or a passed deadline ends the line it comes in.

#include "LumoraCore/TextMate/Tokenizer/ShippedGrammarSupport.h"
#include "Support/BuildPaths.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;
using namespace zorvik::lumoracore::testing;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

std::int64_t utf16Length(std::string_view text) {
    std::int64_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

// The files with the extension directly in the folder (or below it, when recursive), sorted.
std::vector<fs::path> filesIn(const fs::path& folder, const std::string& extension, bool recursive) {
    std::vector<fs::path> files;
    auto take = [&](const fs::directory_entry& item) {
        if (item.is_regular_file() && item.path().extension() == extension) files.push_back(item.path());
    };
    if (recursive) {
        for (const auto& item : fs::recursive_directory_iterator(folder)) take(item);
    } else {
        for (const auto& item : fs::directory_iterator(folder)) take(item);
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The newest versioned folder below the parent that holds the child.
fs::path newestWith(const fs::path& parent, const std::string& prefix, const std::string& child) {
    fs::path best;
    for (const auto& item : fs::directory_iterator(parent)) {
        const std::string name = item.path().filename().string();
        if (name.starts_with(prefix) && fs::exists(item.path() / child) && item.path() > best) best = item.path();
    }
    return best;
}

void checkFiles(Grammar& grammar, const std::vector<fs::path>& files, std::size_t maxLines) {
    ASSERT_FALSE(files.empty());
    const std::string& root = grammar.rootScopeName();
    std::size_t total = 0;
    for (const fs::path& file : files) {
        if (total >= maxLines) break;
        SCOPED_TRACE(file.string());
        const std::vector<std::string> lines = linesOf(fileText(file));
        StateStackPtr state;
        std::size_t longest = 0;
        StateStackPtr stateBeforeLongest;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            auto result = grammar.tokenizeLine(line, state);
            ASSERT_TRUE(result.has_value()) << "line " << i + 1 << ": " << describe(result.error());
            ASSERT_FALSE(result->stoppedEarly);
            const auto& tokens = result->tokens;
            ASSERT_FALSE(tokens.empty()) << "line " << i + 1;
            EXPECT_EQ(tokens.front().startIndex, 0) << "line " << i + 1;
            const std::int64_t length = utf16Length(line);
            for (std::size_t k = 0; k < tokens.size(); ++k) {
                EXPECT_LT(tokens[k].startIndex, tokens[k].endIndex) << "line " << i + 1;
                if (k > 0) {
                    EXPECT_EQ(tokens[k].startIndex, tokens[k - 1].endIndex) << "line " << i + 1;
                }
                ASSERT_FALSE(tokens[k].scopes.empty());
                EXPECT_EQ(tokens[k].scopes.front(), root) << "line " << i + 1;
            }
            EXPECT_GE(tokens.back().endIndex, length) << "line " << i + 1;
            EXPECT_LE(tokens.back().endIndex, length + 1) << "line " << i + 1;

            auto again = grammar.tokenizeLine2(line, state);
            ASSERT_TRUE(again.has_value());
            EXPECT_TRUE(again->ruleStack->equals(result->ruleStack.get())) << "line " << i + 1;
            if (line.size() > (longest < lines.size() ? lines[longest].size() : 0)) {
                longest = i;
                stateBeforeLongest = state;
            }
            state = result->ruleStack;
        }
        total += lines.size();
        if (lines.empty()) continue;

        // A stop request that comes on the second question ends the longest line.
        int asked = 0;
        auto stopped = grammar.tokenizeLine2(lines[longest], stateBeforeLongest,
                                             TokenizeGuard{0, [&] { return ++asked == 2; }});
        if (asked >= 2) {
            ASSERT_FALSE(stopped.has_value());
            EXPECT_TRUE(isCancellation(stopped.error()));
        }
        // A deadline passed after the first reading ends it early with a state to go on from.
        int readings = 0;
        ZorvikPatchClock::Binding clock(std::make_shared<ZorvikClockOverride>(
            [&]() -> std::uint64_t { return readings++ == 0 ? 1'000'000'000 : 9'000'000'000; }));
        auto late = grammar.tokenizeLine2(lines[longest], stateBeforeLongest, TokenizeGuard{1, nullptr});
        ASSERT_TRUE(late.has_value());
        EXPECT_TRUE(late->stoppedEarly);
        EXPECT_NE(late->ruleStack, nullptr);
    }
}

class RealFileInvariants : public ::testing::Test {
protected:
    static void SetUpTestSuite() { shipped = new ShippedGrammars(loadShippedGrammars()); }
    static void TearDownTestSuite() {
        delete shipped;
        shipped = nullptr;
    }
    Grammar& grammar(const std::string& scope) { return *shipped->registry->grammarForScopeName(scope); }
    static ShippedGrammars* shipped;
};

ShippedGrammars* RealFileInvariants::shipped = nullptr;

TEST_F(RealFileInvariants, TheProjectsOwnCppSources) {
    checkFiles(grammar("source.cpp"), filesIn(fs::path(ZORVIK_SOURCE_DIR) / "Sources/LumoraCore", ".cpp", true), 6'000);
}

TEST_F(RealFileInvariants, TheStandardLibraryHeaders) {
    const fs::path include = newestWith("/usr/include/c++", "", "bits");
    ASSERT_FALSE(include.empty()) << "no C++ standard library headers below /usr/include/c++";
    checkFiles(grammar("source.cpp"), filesIn(include / "bits", ".h", false), 6'000);
}

TEST_F(RealFileInvariants, ThePythonStandardLibrary) {
    const fs::path library = newestWith("/usr/lib", "python3", "os.py");
    ASSERT_FALSE(library.empty()) << "no Python standard library below /usr/lib";
    checkFiles(grammar("source.python"), filesIn(library, ".py", false), 6'000);
}

}  // namespace ZORVIK_UNITY_ID
