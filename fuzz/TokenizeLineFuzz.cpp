// libFuzzer target over the line tokenizer: arbitrary bytes, cut into lines, tokenized one line
// after the other with a few of the shipped grammars (the first byte picks one), carrying the
// state from line to line. Built and run by `make fuzz` from the source folder, after a build
// has staged the grammars (build/stage/share/zorvik/grammars, or ZORVIK_FUZZ_GRAMMARS). A broken
// invariant traps.
//
// Invariants: every line ends, with a result or an engine error; plain tokens start at 0, each
// where the one before ended, none empty, the last at or past the end of the line's text and at
// most one past it; the compact form starts at 0 with rising starts and words in pairs.

#include "LumoraCore/TextMate/Model/RawGrammar.h"
#include "LumoraCore/TextMate/Theme/LumoraTheme.h"
#include "LumoraCore/TextMate/Theme/Theme.h"
#include "LumoraCore/TextMate/Tokenizer/TextMateRegistry.h"

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

using namespace zorvik::lumoracore;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

std::string fileText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Setup {
    std::shared_ptr<TextMateRegistry> registry;
    std::vector<std::shared_ptr<Grammar>> grammars;
};

const Setup& setup() {
    static const Setup ready = [] {
        const char* folder = std::getenv("ZORVIK_FUZZ_GRAMMARS");
        const std::string base = folder ? folder : "build/stage/share/zorvik/grammars";
        const nlohmann::json manifest = nlohmann::json::parse(fileText(base + "/manifest.json"), nullptr, false);
        check(!manifest.is_discarded());
        LumoraResolvedTheme theme;
        theme.settings = {LumoraThemeRule{std::nullopt, std::nullopt,
                                          LumoraThemeTokenSettings{std::nullopt, "#000000", "#FFFFFF"}},
                          LumoraThemeRule{std::nullopt, LumoraThemeScope("string"),
                                          LumoraThemeTokenSettings{std::nullopt, "#00FF00", std::nullopt}}};
        Setup made;
        made.registry = TextMateRegistry::make(*theme.compile(std::nullopt), std::make_shared<NativeTextMateOnigLibrary>());
        std::vector<RawGrammar> grammars;
        std::map<std::string, std::vector<std::string>> injections;
        for (const nlohmann::json& entry : manifest["grammars"]) {
            auto grammar = RawGrammar::decodePreservingKeyOrder(fileText(base + "/" + entry["file"].get<std::string>()));
            check(grammar.has_value());
            for (const nlohmann::json& target : entry["injectTo"])
                injections[target.get<std::string>()].push_back(grammar->scopeName);
            grammars.push_back(std::move(*grammar));
        }
        made.registry->addGrammars(grammars, std::move(injections));
        for (const char* scope : {"source.cpp", "source.python", "source.js", "text.html.markdown", "text.html.basic",
                                  "source.shell", "source.lua", "source.rust"}) {
            auto grammar = made.registry->grammarForScopeName(scope);
            check(grammar != nullptr);
            made.grammars.push_back(std::move(grammar));
        }
        return made;
    }();
    return ready;
}

std::int64_t utf16Units(std::string_view text) {
    // What the engine counts: ill-formed bytes are one unit each, as the scanner's text has them.
    std::int64_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        std::size_t length = 1;
        if (byte >= 0xC2 && byte <= 0xDF) length = 2;
        else if (byte >= 0xE0 && byte <= 0xEF) length = 3;
        else if (byte >= 0xF0 && byte <= 0xF4) length = 4;
        bool wellFormed = i + length <= text.size();
        for (std::size_t k = 1; wellFormed && k < length; ++k)
            wellFormed = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
        if (wellFormed && length == 3) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            wellFormed = !(byte == 0xE0 && second < 0xA0) && !(byte == 0xED && second > 0x9F);
        }
        if (wellFormed && length == 4) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            wellFormed = !(byte == 0xF0 && second < 0x90) && !(byte == 0xF4 && second > 0x8F);
        }
        if (!wellFormed) length = 1;
        units += length == 4 ? 2 : 1;
        i += length;
    }
    return units;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const Setup& ready = setup();
    Grammar& grammar = *ready.grammars[data[0] % ready.grammars.size()];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

    StateStackPtr state;
    std::size_t from = 0;
    for (int count = 0; from <= text.size() && count < 64; ++count) {
        std::size_t end = text.find('\n', from);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(from, end - from);
        from = end + 1;

        auto plain = grammar.tokenizeLine(line, state, 0);
        auto binary = grammar.tokenizeLine2(line, state, TokenizeGuard{2000, nullptr});
        // The same line from the same state: the same outcome, unless the deadline came first.
        check(plain.has_value() == binary.has_value() || (binary && binary->stoppedEarly));
        if (binary) {
            const auto& words = binary->tokens;
            check(words.size() >= 2 && words.size() % 2 == 0 && words[0] == 0);
            for (std::size_t k = 2; k < words.size(); k += 2) check(words[k] > words[k - 2]);
            check(binary->ruleStack != nullptr);
        }
        if (!plain) continue;  // an engine error: the next line goes on from the state before
        const auto& tokens = plain->tokens;
        check(!tokens.empty() && tokens.front().startIndex == 0);
        for (std::size_t k = 0; k < tokens.size(); ++k) {
            check(tokens[k].startIndex < tokens[k].endIndex);
            check(k == 0 || tokens[k].startIndex == tokens[k - 1].endIndex);
            check(!tokens[k].scopes.empty() && tokens[k].scopes.front() == grammar.rootScopeName());
        }
        const std::int64_t length = utf16Units(line);
        check(tokens.back().endIndex >= length && tokens.back().endIndex <= length + 1);
        check(plain->ruleStack != nullptr);
        if (binary && !binary->stoppedEarly) check(binary->ruleStack->equals(plain->ruleStack.get()));
        state = plain->ruleStack;
    }
    return 0;
}
