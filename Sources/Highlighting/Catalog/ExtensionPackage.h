#pragma once
// A grammar package in the user's grammar folder: the languages and grammars that its
// package.json declares under "contributes", read leniently, and the mapping of each usable
// grammar to the file names and first line that select it.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvik::highlighting {

struct ExtensionPackage {
    struct Language {
        std::optional<std::string> id;
        std::optional<std::vector<std::string>> extensions;
        std::optional<std::vector<std::string>> filenames;
        std::optional<std::string> firstLine;

        bool operator==(const Language&) const = default;
    };
    struct Grammar {
        std::optional<std::string> language;
        std::optional<std::string> scopeName;
        std::optional<std::string> path;

        bool operator==(const Grammar&) const = default;
    };
    struct Mapping {
        std::string scopeName;
        std::vector<std::string> extensions;
        std::vector<std::string> fileNames;
        std::optional<std::string> firstLine;  // a regular expression, as the package gives it

        bool operator==(const Mapping&) const = default;
    };

    std::vector<Language> languages;  // in file order
    std::vector<Grammar> grammars;    // in file order

    // None only when the text is not JSON or its top level is not an object. A list that does not
    // decode as a whole is empty; the other list is unaffected.
    static std::optional<ExtensionPackage> decode(std::string_view json);

    // One (path, mapping) per grammar with a scope name and an acceptable path, in grammar order;
    // the paths are `folder` followed by the grammar's path.
    std::vector<std::pair<std::string, Mapping>> mappings(std::string_view folder) const;

    // `folder` + "/" + the path's pieces without empty and "." pieces; none for a path that begins
    // with "/" or "~", holds a ".." piece or has no piece left.
    static std::optional<std::string> relativePath(std::string_view path, std::string_view folder);

    bool operator==(const ExtensionPackage&) const = default;
};

}  // namespace zorvik::highlighting
