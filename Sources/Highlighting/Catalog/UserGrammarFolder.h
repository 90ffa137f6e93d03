#pragma once
// The user grammar folder: what became of one file of it.

#include "Highlighting/Catalog/ExtensionPackage.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <optional>
#include <utility>

namespace zorvik::highlighting {

struct UserGrammarFolder {
    struct Parsed {
        enum class Kind {
            grammar,            // decoded, and the grammar checks passed
            rejected,           // decoded, and the grammar checks refused it
            package,            // a decoded package.json
            undecodable,        // a grammar file that was unreadable, too large or not decodable
            unreadablePackage,  // a package.json that was unreadable, too large or not decodable
        };

        Kind kind = Kind::undecodable;
        std::optional<lumoracore::RawGrammar> grammar;  // grammar, rejected
        std::optional<ExtensionPackage> package;        // package

        static Parsed accepted(lumoracore::RawGrammar g) { return {Kind::grammar, std::move(g), std::nullopt}; }
        static Parsed refused(lumoracore::RawGrammar g) { return {Kind::rejected, std::move(g), std::nullopt}; }
        static Parsed decodedPackage(ExtensionPackage p) { return {Kind::package, std::nullopt, std::move(p)}; }
        static Parsed undecodable() { return {Kind::undecodable, std::nullopt, std::nullopt}; }
        static Parsed unreadablePackage() { return {Kind::unreadablePackage, std::nullopt, std::nullopt}; }

        bool operator==(const Parsed&) const = default;
    };
};

}  // namespace zorvik::highlighting
