#pragma once
// The user's own grammar folder: grammar files at its top and in its direct subfolders, and
// subfolders whose package.json names grammar files and the file types they serve. A scan turns
// the folder into a snapshot within fixed limits and keeps a cache, so that the next scan neither
// reads nor parses a file whose size and modification time are unchanged.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Paths/FileItem.h"
#include "Highlighting/Catalog/ExtensionPackage.h"
#include "Highlighting/Catalog/LanguageTable.h"
#include "Highlighting/UserGrammars/UserGrammarSnapshot.h"
#include "LumoraCore/TextMate/Model/RawGrammar.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik::highlighting {

class GrammarSource;
class GrammarWorker;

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
        // grammar, rejected; shared with the snapshot and the next scan's cache, never changed
        std::shared_ptr<const lumoracore::RawGrammar> grammar;
        std::optional<ExtensionPackage> package;  // package

        static Parsed accepted(lumoracore::RawGrammar g) { return {Kind::grammar, share(std::move(g)), std::nullopt}; }
        static Parsed refused(lumoracore::RawGrammar g) { return {Kind::rejected, share(std::move(g)), std::nullopt}; }
        static Parsed decodedPackage(ExtensionPackage p) { return {Kind::package, nullptr, std::move(p)}; }
        static Parsed undecodable() { return {Kind::undecodable, nullptr, std::nullopt}; }
        static Parsed unreadablePackage() { return {Kind::unreadablePackage, nullptr, std::nullopt}; }

        // Grammars compare by value.
        bool operator==(const Parsed& other) const {
            return kind == other.kind && package == other.package &&
                   (grammar == other.grammar || (grammar && other.grammar && *grammar == *other.grammar));
        }

    private:
        static std::shared_ptr<const lumoracore::RawGrammar> share(lumoracore::RawGrammar g) {
            return std::make_shared<const lumoracore::RawGrammar>(std::move(g));
        }
    };

    static constexpr int maxFiles = 256;
    static constexpr std::int64_t maxFileBytes = 2 * 1024 * 1024;
    static constexpr std::int64_t maxTotalBytes = 32 * 1024 * 1024;

    // The change test of a cached file.
    struct Signature {
        std::int64_t size = 0;
        filekitcore::FileTimestamp modified;
        bool operator==(const Signature&) const = default;
    };

    struct Cache {
        struct File {
            Signature signature;
            Parsed parsed;
            bool operator==(const File&) const = default;
        };
        std::map<std::string, File> files;  // by relative path
        bool operator==(const Cache&) const = default;
    };

    struct Result {
        UserGrammarSnapshot snapshot;
        Cache cache;  // to be handed to the next scan
    };

    // Never fails: an unlistable folder gives an empty snapshot and cache, an unlistable
    // subfolder or unreadable file is left out. Blocks; parsing runs on the worker.
    static Result scan(GrammarSource& source, const filekitcore::FSPath& directory, const Cache& previous,
                       GrammarWorker& worker);

    // The item of a regular file at the relative path, every folder on the way being a real
    // folder (links are not followed); none otherwise.
    static std::optional<filekitcore::FileItem> regularFile(std::string_view relativePath,
                                                             const filekitcore::FSPath& directory,
                                                             GrammarSource& source);
    // The file's bytes; none when reading fails or the file holds more than maxFileBytes.
    static std::optional<std::string> read(const filekitcore::FSPath& file, GrammarSource& source);
    static filekitcore::FSPath path(std::string_view relativePath, const filekitcore::FSPath& directory);

    // How files are matched to an entry's grammar: its own file types or first-line pattern
    // first, else what its package maps to it; none when neither names anything.
    static std::optional<LanguageTable::Rule> rule(const std::string& path, const lumoracore::RawGrammar* raw,
                                                   const ExtensionPackage::Mapping* mapping);
    // The user file to name when a grammar bundle built from user files fails: the target's,
    // else the smallest path by bytes, else none.
    static std::optional<std::string> blame(const std::string& target,
                                            const std::map<std::string, std::string>& userFiles);
};

}  // namespace zorvik::highlighting
