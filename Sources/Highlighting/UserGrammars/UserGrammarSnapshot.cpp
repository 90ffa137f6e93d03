#include "Highlighting/UserGrammars/UserGrammarSnapshot.h"

#include "FileKitCore/Text/UnicodeText.h"

#include <algorithm>
#include <set>

namespace zorvik::highlighting {

namespace unicode = filekitcore::unicode;

UserGrammarSnapshot::UserGrammarSnapshot(std::vector<UserGrammarEntry> entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const UserGrammarEntry& a, const UserGrammarEntry& b) { return a.path < b.path; });
    std::set<std::string> kept;
    for (UserGrammarEntry& entry : entries) {
        if (!kept.insert(unicode::nfc(entry.scopeName)).second) continue;
        entries_.push_back(std::move(entry));
    }
}

const UserGrammarSnapshot& UserGrammarSnapshot::empty() {
    static const UserGrammarSnapshot none{std::vector<UserGrammarEntry>{}};
    return none;
}

std::vector<LanguageTable::Rule> UserGrammarSnapshot::rules() const {
    std::vector<LanguageTable::Rule> rules;
    for (const UserGrammarEntry& entry : entries_) {
        if (entry.rule) rules.push_back(*entry.rule);
    }
    return rules;
}

UserGrammarLookup UserGrammarSnapshot::lookup(std::string_view scopeName) const {
    for (const UserGrammarEntry& entry : entries_) {
        if (!unicode::canonicallyEqual(entry.scopeName, scopeName)) continue;
        if (entry.grammar) return {UserGrammarLookup::Kind::grammar, entry.grammar.get(), entry.path};
        return {UserGrammarLookup::Kind::broken, nullptr, entry.path};
    }
    return {};
}

}  // namespace zorvik::highlighting
