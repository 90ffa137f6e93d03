// The strongest check of the tokenizer: for each sample in Tests/LumoraCore/Samples (<id>.sample,
// named after the shipped grammar it is written in) the tokens of every line must be exactly
// those in <id>.tokens beside it, one token per line as "<line> <start>-<end> <scopes>". The
// expectations are kept under version control and changed only by a reviewed edit: on a
// difference the test writes what it got to the build folder (sample-tokens/) for that review,
// never over the expectation.

#include "LumoraCore/TextMate/Tokenizer/ShippedGrammarSupport.h"
#include "Support/BuildPaths.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

using namespace zorvik::lumoracore;
using namespace zorvik::lumoracore::testing;
namespace fs = std::filesystem;

namespace ZORVIK_UNITY_ID {

const fs::path samples = fs::path(ZORVIK_SAMPLES_DIR);

// Line number (from 1) -> that line's tokens as "<start>-<end> <scopes>".
using TokensByLine = std::map<int, std::vector<std::string>>;

TokensByLine readExpected(const fs::path& file) {
    TokensByLine byLine;
    for (const std::string& row : linesOf(fileText(file))) {
        if (row.empty()) continue;
        const std::size_t space = row.find(' ');
        byLine[std::stoi(row.substr(0, space))].push_back(row.substr(space + 1));
    }
    return byLine;
}

std::string written(const TokensByLine& byLine) {
    std::string out;
    for (const auto& [line, tokens] : byLine)
        for (const std::string& token : tokens) out += fmt::format("{} {}\n", line, token);
    return out;
}

TEST(SampleTokens, EverySampleTokenizesToItsExpectedTokens) {
    ShippedGrammars shipped = loadShippedGrammars();
    int checked = 0;
    for (const auto& item : fs::directory_iterator(samples)) {
        if (item.path().extension() != ".sample") continue;
        const std::string id = item.path().stem().string();
        SCOPED_TRACE(item.path().filename().string());
        const auto scope = shipped.scopeOfID.find(id);
        ASSERT_NE(scope, shipped.scopeOfID.end()) << "no shipped grammar " << id;
        auto grammar = shipped.registry->grammarForScopeName(scope->second);
        ASSERT_NE(grammar, nullptr);

        TokensByLine got;
        StateStackPtr state;
        const std::vector<std::string> lines = linesOf(fileText(item.path()));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            auto result = grammar->tokenizeLine(lines[i], state);
            ASSERT_TRUE(result.has_value()) << "line " << i + 1 << ": " << describe(result.error());
            ASSERT_FALSE(result->stoppedEarly);
            got[static_cast<int>(i) + 1] = tokenTexts(result->tokens);
            state = result->ruleStack;
        }
        const fs::path expectedFile = fs::path(item.path()).replace_extension(".tokens");
        const TokensByLine expected = readExpected(expectedFile);
        if (expected != got) {
            const fs::path review = fs::path(ZORVIK_SAMPLE_REVIEW_DIR) / (id + ".tokens");
            fs::create_directories(review.parent_path());
            std::ofstream(review, std::ios::binary) << written(got);
            int reported = 0;
            for (std::size_t i = 1; i <= lines.size() && reported < 5; ++i) {
                const auto want = expected.find(static_cast<int>(i));
                const std::vector<std::string> wanted = want == expected.end() ? std::vector<std::string>() : want->second;
                if (wanted == got[static_cast<int>(i)]) continue;
                ++reported;
                ADD_FAILURE() << fmt::format("grammar {} ({}), file {}, line {}: {}\n  expected: {}\n  got:      {}", id,
                                             scope->second, expectedFile.filename().string(), i, lines[i - 1],
                                             fmt::join(wanted, " | "), fmt::join(got[static_cast<int>(i)], " | "));
            }
            ADD_FAILURE() << "the tokens this build gives are in " << review << " for review";
        }
        ++checked;
    }
    EXPECT_GT(checked, 0);
}

}  // namespace ZORVIK_UNITY_ID
