#pragma once
// The staged grammars in a registry, as the highlighting service sets one up: every grammar of
// the manifest, with the injections it lists into its targets, over the small test theme.

#include "LumoraCore/TextMate/Tokenizer/TokenizerTestSupport.h"
#include "Support/BuildPaths.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace zorvik::lumoracore::testing {

inline std::string fileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ShippedGrammars {
    std::shared_ptr<TextMateRegistry> registry;
    std::map<std::string, std::string> scopeOfID;  // manifest id -> scope name
};

inline ShippedGrammars loadShippedGrammars() {
    const std::filesystem::path folder = std::filesystem::path(ZORVIK_STAGED_RESOURCES) / "grammars";
    ShippedGrammars shipped;
    shipped.registry = TextMateRegistry::make(smallTheme(), std::make_shared<NativeTextMateOnigLibrary>());
    const nlohmann::json manifest = nlohmann::json::parse(fileText(folder / "manifest.json"), nullptr, false);
    if (manifest.is_discarded() || !manifest.contains("grammars")) {
        ADD_FAILURE() << "no readable manifest in " << folder;
        return shipped;
    }
    std::vector<RawGrammar> grammars;
    std::map<std::string, std::vector<std::string>> injections;
    for (const nlohmann::json& entry : manifest["grammars"]) {
        auto grammar = RawGrammar::decodePreservingKeyOrder(fileText(folder / entry.at("file").get<std::string>()));
        if (!grammar) {
            ADD_FAILURE() << entry.at("file") << ": " << grammar.error().describe();
            continue;
        }
        shipped.scopeOfID[entry.at("id").get<std::string>()] = grammar->scopeName;
        for (const nlohmann::json& target : entry.value("injectTo", nlohmann::json::array()))
            injections[target.get<std::string>()].push_back(grammar->scopeName);
        grammars.push_back(std::move(*grammar));
    }
    shipped.registry->addGrammars(grammars, std::move(injections));
    return shipped;
}

// The text's lines without their terminators (a CR before the LF is dropped too); no empty last
// line for a text that ends with a line break.
inline std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t from = 0;
    while (from < text.size()) {
        std::size_t end = text.find('\n', from);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(from, end - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        from = end + 1;
    }
    return lines;
}

}  // namespace zorvik::lumoracore::testing
