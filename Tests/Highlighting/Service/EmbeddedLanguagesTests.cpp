// The style sheets and scripts of HTML pages in the forms real pages have them, through the real
// catalog over the shipped grammars and one highlighter that coloured another language first:
// every form gives the embedded CSS and JavaScript their roles, also past the first block and
// with the state carried across lines.

#include "FileKitCore/Concurrency/Clock.h"
#include "Support/BuildPaths.h"
#include "FileKitCore/Concurrency/Stream.h"
#include "Highlighting/Catalog/BundledGrammars.h"
#include "Highlighting/Catalog/GrammarCatalog.h"
#include "Highlighting/Service/HighlightPrinting.h"
#include "Highlighting/Service/Highlighter.h"
#include "Highlighting/UserGrammars/UserGrammarGate.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZORVIK_UNITY_ID {

using namespace zorvik::highlighting;

struct Page {
    const char* form;
    std::string fileName;
    std::string text;
};

std::vector<RoleRun> runsOf(Highlighter& highlighter, const std::string& text, const std::string& fileName) {
    auto stream = highlighter.highlight(HighlightRequest(text, static_cast<std::int64_t>(text.size()), fileName));
    std::vector<RoleRun> runs;
    std::optional<HighlightEvent> ending;
    while (auto next = stream.next()) {
        if (!next->has_value()) break;
        if (const auto* block = std::get_if<HighlightEvent::Block>(&(**next).value))
            runs.insert(runs.end(), block->runs.begin(), block->runs.end());
        else
            ending = **next;
    }
    EXPECT_EQ(ending, HighlightEvent::finished());
    return runs;
}

TEST(EmbeddedLanguages, AnHtmlPagesStylesAndScriptsTakeTheirRolesInEveryFormARealPageHas) {
    auto catalog = std::make_shared<GrammarCatalog>(BundledGrammars::load(ZORVIK_STAGED_GRAMMARS), nullptr, std::nullopt,
                                                    std::make_shared<UserGrammarGate>());
    const std::shared_ptr<zorvik::filekitcore::Clock> clock(std::shared_ptr<zorvik::filekitcore::Clock>(),
                                                            &zorvik::filekitcore::ContinuousClock::shared());
    Highlighter highlighter(catalog, clock);
    // Another language first, through the same highlighter.
    EXPECT_FALSE(runsOf(highlighter, "def f():\n    return 1\n", "a.py").empty());

    const std::string css = "    body { margin: 0; color: #333; }\n";
    const std::string js = "    const n = \"x\";\n    function f() { return n; }\n";
    const auto page = [&](const std::string& style, const std::string& script) {
        return "<html>\n<head>\n  " + style + "\n" + css + "  </style>\n  " + script + "\n" + js + "  </script>\n</head>\n</html>\n";
    };
    std::string longHead, longScript;
    for (int i = 0; i < 300; ++i) longHead += "  <meta name=\"m" + std::to_string(i) + "\" content=\"v\">\n";
    for (int i = 0; i < 300; ++i) longScript += "    let v" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
    std::string crlf = page("<style>", "<script>");
    for (std::size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; at += 2) crlf.insert(at, "\r");

    const std::vector<Page> pages{
        {"type text/javascript", "p.html", page("<style>", "<script type=\"text/javascript\">")},
        {"module, style with media", "p.html", page("<style media=\"screen and (min-width: 10px)\">", "<script type=\"module\">")},
        {"an outside script before the inline one", "p.html",
         page("<style>", "<script src=\"a.js\"></script>\n  <script defer src=\"b.js\"></script><script>")},
        {"attributes on several lines", "p.html",
         page("<style\n    media=\"screen\"\n    nonce=\"a\">", "<script\n    type=\"text/javascript\"\n    defer>")},
        {"upper-case tags", "p.html", page("<STYLE TYPE=\"text/css\">", "<SCRIPT TYPE=\"text/javascript\">")},
        {".htm", "p.htm", page("<style>", "<script>")},
        {".HTML", "P.HTML", page("<style>", "<script>")},
        {".xhtml with a prolog and character data", "p.xhtml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n" +
             page("<style type=\"text/css\">", "<script type=\"text/javascript\">\n//<![CDATA[") },
        {"doctype and a head longer than the first block", "p.html",
         "<!DOCTYPE html>\n<html lang=\"de\">\n<head>\n" + longHead + "  <style>\n" + css + "  </style>\n  <script>\n" + js +
             "  </script>\n</head>\n</html>\n"},
        {"a script longer than the first block", "p.html",
         "<!DOCTYPE html>\n<html>\n<head>\n  <script>\n" + longScript + js + "  </script>\n  <style>\n" + css +
             "  </style>\n</head>\n</html>\n"},
        {"comment and template string over several lines", "p.html",
         "<html>\n<style>\n  /* a\n     b */\n" + css + "</style>\n<script>\n  /* a\n     b */\n  const t = `one\n  two ${1}\n  three`;\n" +
             js + "</script>\n</html>\n"},
        {"CRLF line ends", "p.html", crlf},
        {"all on one line", "p.html",
         "<html><head><style>body { margin: 0; }</style><script>const n = \"x\"; function f() { return n; }</script></head></html>\n"},
        {"no extension, a doctype", "page", "<!doctype html>\n" + page("<style>", "<script>")},
    };
    for (const Page& p : pages) {
        SCOPED_TRACE(p.form);
        const std::vector<RoleRun> runs = runsOf(highlighter, p.text, p.fileName);
        // The pages are ASCII: byte offsets are UTF-16 offsets.
        const auto roleAt = [&](const char* word) {
            const auto at = static_cast<std::int64_t>(p.text.rfind(word));
            for (const RoleRun& run : runs)
                if (run.location <= at && at < run.location + run.length) return run.role;
            return SyntaxRole::plain;
        };
        EXPECT_EQ(roleAt("const"), SyntaxRole::keyword);
        EXPECT_EQ(roleAt("function"), SyntaxRole::keyword);
        EXPECT_EQ(roleAt("\"x\""), SyntaxRole::string);
        EXPECT_EQ(roleAt("margin"), SyntaxRole::key);
    }
}

}  // namespace ZORVIK_UNITY_ID
