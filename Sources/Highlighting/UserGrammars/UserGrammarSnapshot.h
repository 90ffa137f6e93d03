#pragma once
// What is known of the user's own grammars after one scan of their folder: one entry per grammar
// file, ordered by the bytes of its path, one per scope name; the rules they add to the language
// table and, per scope, the grammar or the broken file that serves it. Immutable once made.

#include "Highlighting/Catalog/LanguageTable.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::highlighting {

struct UserGrammarEntry {
    std::string path;  // relative to the user grammar folder, for example my-ext/syntaxes/x.json
    std::string scopeName;
    std::shared_ptr<const lumoracore::RawGrammar> grammar;  // none: the file is broken
    std::optional<LanguageTable::Rule> rule;

    // Grammars compare by value.
    bool operator==(const UserGrammarEntry& other) const {
        return path == other.path && scopeName == other.scopeName && rule == other.rule &&
               (grammar == other.grammar || (grammar && other.grammar && *grammar == *other.grammar));
    }
};

struct UserGrammarLookup {
    enum class Kind { grammar, broken, none };

    Kind kind = Kind::none;
    const lumoracore::RawGrammar* grammar = nullptr;  // grammar: owned by the snapshot asked
    std::string path;                                 // grammar, broken
};

class UserGrammarSnapshot {
public:
    UserGrammarSnapshot() = default;
    // Sorts the entries by the bytes of their path (stable) and keeps the first entry of each
    // scope name; canonically equivalent scope names are the same.
    explicit UserGrammarSnapshot(std::vector<UserGrammarEntry> entries);

    static const UserGrammarSnapshot& empty();

    const std::vector<UserGrammarEntry>& entries() const { return entries_; }
    // The rule of every entry that has one, in entry order.
    std::vector<LanguageTable::Rule> rules() const;
    // The entry of the scope, if any; the answer's grammar lives as long as the snapshot.
    UserGrammarLookup lookup(std::string_view scopeName) const;

    bool operator==(const UserGrammarSnapshot&) const = default;

private:
    std::vector<UserGrammarEntry> entries_;
};

}  // namespace zorvik::highlighting
