#pragma once
// The grammar catalog's answer for a file, which the highlighter and the highlight job consume:
// a bundle of grammars to register and tokenise with, a chosen grammar that cannot be used, or
// no grammar at all.

#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::highlighting {

struct GrammarBundle {
    // Scope name of the grammar chosen for the file.
    std::string target;
    // The target's grammar first, then every grammar gathered with it, in gathering order.
    std::vector<lumoracore::RawGrammar> grammars;
    // For each gathered scope that has any: the shipped grammars injecting into it, in manifest order.
    std::map<std::string, std::vector<std::string>> injections;
    // For each gathered scope that came from the user grammar folder: the path of its file,
    // relative to that folder.
    std::map<std::string, std::string> userFiles;

    bool operator==(const GrammarBundle&) const = default;
};

struct GrammarResolution {
    // A grammar was chosen but cannot be used; `userFile` is the user grammar file held
    // responsible, none when no user file is involved.
    struct Broken {
        std::optional<std::string> userFile;
        bool operator==(const Broken&) const = default;
    };
    // The grammar and everything it needs.
    struct Grammar {
        GrammarBundle bundle;
        bool operator==(const Grammar&) const = default;
    };
    // No grammar applies to the file.
    struct None {
        bool operator==(const None&) const = default;
    };
    std::variant<Broken, Grammar, None> value;

    static GrammarResolution broken(std::optional<std::string> userFile = std::nullopt) {
        return {Broken{std::move(userFile)}};
    }
    static GrammarResolution grammar(GrammarBundle bundle) { return {Grammar{std::move(bundle)}}; }
    static GrammarResolution none() { return {None{}}; }
    bool operator==(const GrammarResolution&) const = default;
};

}  // namespace zorvik::highlighting
