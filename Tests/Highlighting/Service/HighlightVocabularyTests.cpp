#include "Highlighting/Service/GrammarResolution.h"
#include "Highlighting/Service/HighlightEvent.h"
#include "Highlighting/Service/HighlightLimits.h"
#include "Highlighting/Service/HighlightRequest.h"
#include "Highlighting/Service/SyntaxHighlighting.h"
#include "Highlighting/SyntaxRole.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace zorvik::highlighting;

namespace ZORVIK_UNITY_ID {

const std::string grinning = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 units
const std::string replacement = "\xEF\xBF\xBD";   // U+FFFD

TEST(HighlightRequest, FirstLineStopsAtTheTerminatorAndAtTheCapWithoutSplittingACharacter) {
    struct Case {
        const char* name;
        std::string text;
        std::string firstLine;
    };
    const std::vector<Case> cases{
        {"empty", "", ""},
        {"line feed first", "\nabc", ""},
        {"carriage return first", "\rabc", ""},
        {"no terminator", "int main()", "int main()"},
        {"2000 letters", std::string(2000, 'a') + "\nb", std::string(1024, 'a')},
        {"exactly the cap", std::string(1024, 'a'), std::string(1024, 'a')},
        {"1023 letters then an astral", std::string(1023, 'a') + grinning, std::string(1023, 'a')},
        {"1022 letters then an astral", std::string(1022, 'a') + grinning + "b", std::string(1022, 'a') + grinning},
        {"accented letters count one unit", std::string(1024, 'x').replace(0, 1, "\xC3\xA9") + "y",
         std::string(1024, 'x').replace(0, 1, "\xC3\xA9")},
        {"CR LF", "#!/bin/sh\r\necho", "#!/bin/sh"},
        {"lone CR", "<?xml?>\rrest", "<?xml?>"},
        {"LF CR", "a\n\rb", "a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HighlightRequest request(c.text, 7, "f.txt");
        EXPECT_EQ(request.firstLine(), c.firstLine);
        EXPECT_EQ(request.text(), c.text);
        EXPECT_EQ(HighlightRequest::copying(c.text, 7, "f.txt").text(), c.text);
        // Above the limit the text is never read: only its first line and the measure are kept.
        for (const HighlightRequest& above : {HighlightRequest(c.text, HighlightLimits::maxBytes + 1, "f.txt"),
                                              HighlightRequest::copying(c.text, HighlightLimits::maxBytes + 1, "f.txt")}) {
            EXPECT_EQ(above.firstLine(), c.firstLine);
            EXPECT_EQ(above.text(), "");
            EXPECT_EQ(above.byteCount(), HighlightLimits::maxBytes + 1);
        }
    }
}

TEST(HighlightRequest, IllFormedBytesBecomeOneReplacementEachAndTheRestIsKept) {
    struct Case {
        const char* name;
        std::string text;
        std::string kept;
        std::string firstLine;
    };
    const std::vector<Case> cases{
        {"stray byte before a keyword", "\xFF" + grinning + "if\nx", replacement + grinning + "if\nx",
         replacement + grinning + "if"},
        {"cut astral sequence", "\xF0\x9F\x98" "x", replacement + replacement + replacement + "x",
         replacement + replacement + replacement + "x"},
        {"surrogate encoded", "a\xED\xA0\x80", "a" + replacement + replacement + replacement,
         "a" + replacement + replacement + replacement},
        {"overlong slash", "\xC0\xAF\r\n", replacement + replacement + "\r\n", replacement + replacement},
        // A replacement counts one unit, so it still fits the cap where an astral would not.
        {"replacement at the cap", std::string(1023, 'a') + "\x80" + "b", std::string(1023, 'a') + replacement + "b",
         std::string(1023, 'a') + replacement},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const HighlightRequest request(c.text, static_cast<std::int64_t>(c.text.size()), "notes.md");
        EXPECT_EQ(request.text(), c.kept);
        EXPECT_EQ(request.firstLine(), c.firstLine);
        // The caller's measure and the name stay as given.
        EXPECT_EQ(request.byteCount(), static_cast<std::int64_t>(c.text.size()));
        EXPECT_EQ(request.fileName(), "notes.md");
        EXPECT_EQ(HighlightRequest::copying(c.text, HighlightLimits::maxBytes + 1, "notes.md").firstLine(), c.firstLine);
    }
}

TEST(SyntaxRole, RawValuesNameTheSixteenRolesInOrderAndNothingAbove) {
    for (std::size_t i = 0; i < allSyntaxRoles.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(syntaxRoleRawValue(allSyntaxRoles[i]), i);
        EXPECT_EQ(syntaxRoleFromRawValue(static_cast<std::uint8_t>(i)), allSyntaxRoles[i]);
    }
    EXPECT_EQ(syntaxRoleFromRawValue(0), SyntaxRole::plain);
    EXPECT_EQ(syntaxRoleFromRawValue(15), SyntaxRole::timestamp);
    EXPECT_EQ(syntaxRoleFromRawValue(16), std::nullopt);
    EXPECT_EQ(syntaxRoleFromRawValue(255), std::nullopt);
}

TEST(HighlightSkip, EqualityComparesTheCaseAndTheBlamedFile) {
    EXPECT_EQ(HighlightSkip::grammarError(), HighlightSkip::grammarError(std::nullopt));
    EXPECT_NE(HighlightSkip::grammarError(), HighlightSkip::grammarError("mine/x.tmLanguage.json"));
    EXPECT_EQ(HighlightSkip::grammarError("a.json"), HighlightSkip::grammarError("a.json"));
    EXPECT_NE(HighlightSkip::grammarError("a.json"), HighlightSkip::grammarError("b.json"));
    // An empty path names a file all the same.
    EXPECT_NE(HighlightSkip::grammarError(), HighlightSkip::grammarError(""));
    EXPECT_NE(HighlightSkip::noGrammar(), HighlightSkip::tooLarge());
    EXPECT_NE(HighlightSkip::tooSlow(), HighlightSkip::tooDeep());
    EXPECT_EQ(HighlightSkip::tooDeep(), HighlightSkip::tooDeep());

    const RoleRun keyword{0, 3, SyntaxRole::keyword};
    const RoleRun string{4, 5, SyntaxRole::string};
    EXPECT_EQ(HighlightEvent::block({keyword, string}), HighlightEvent::block({keyword, string}));
    EXPECT_NE(HighlightEvent::block({keyword, string}), HighlightEvent::block({string, keyword}));
    EXPECT_NE(HighlightEvent::block({keyword}), HighlightEvent::block({{0, 3, SyntaxRole::type}}));
    EXPECT_NE(HighlightEvent::block({keyword}), HighlightEvent::block({{0, 4, SyntaxRole::keyword}}));
    EXPECT_NE(HighlightEvent::skipped(HighlightSkip::tooSlow()), HighlightEvent::skipped(HighlightSkip::tooDeep()));
    EXPECT_EQ(HighlightEvent::skipped(HighlightSkip::grammarError("a")),
              HighlightEvent::skipped(HighlightSkip::grammarError("a")));
    EXPECT_NE(HighlightEvent::finished(), HighlightEvent::skipped(HighlightSkip::noGrammar()));
}

TEST(GrammarResolution, EqualityComparesTheCaseTheBlamedFileAndTheBundleFieldByField) {
    EXPECT_EQ(GrammarResolution::broken(), GrammarResolution::broken(std::nullopt));
    EXPECT_NE(GrammarResolution::broken(), GrammarResolution::broken("mine/a.tmLanguage"));
    EXPECT_NE(GrammarResolution::broken(), GrammarResolution::none());

    const auto grammar = zorvik::lumoracore::RawGrammar::decode(R"({"scopeName": "source.a", "patterns": []})");
    ASSERT_TRUE(grammar.has_value());
    const GrammarBundle bundle{"source.a", {*grammar}, {{"source.a", {"source.b"}}}, {{"source.a", "mine/a.json"}}};
    EXPECT_EQ(GrammarResolution::grammar(bundle), GrammarResolution::grammar(bundle));
    GrammarBundle otherInjection = bundle;
    otherInjection.injections["source.a"].push_back("source.c");
    EXPECT_NE(GrammarResolution::grammar(bundle), GrammarResolution::grammar(otherInjection));
    GrammarBundle otherFile = bundle;
    otherFile.userFiles["source.a"] = "mine/b.json";
    EXPECT_NE(bundle, otherFile);
    GrammarBundle noGrammars = bundle;
    noGrammars.grammars.clear();
    EXPECT_NE(bundle, noGrammars);
}

TEST(HighlightLimits, FileDeadlineIsLongerOnlyForTheFourSlowGrammarsByExactName) {
    using std::chrono::seconds;
    struct Case {
        const char* scope;
        seconds deadline;
    };
    const std::vector<Case> cases{
        {"source.cpp", seconds(15)},
        {"source.fortran.free", seconds(15)},
        {"source.fortran.fixed", seconds(15)},
        {"source.matlab", seconds(15)},
        {"", seconds(5)},
        {"source.c", seconds(5)},
        {"source.cpp.embedded.macro", seconds(5)},
        {"source.cp", seconds(5)},
        {"Source.CPP", seconds(5)},
        {"source.matlab ", seconds(5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scope);
        EXPECT_EQ(HighlightLimits::fileDeadline(c.scope), c.deadline);
    }
}

}  // namespace ZORVIK_UNITY_ID
