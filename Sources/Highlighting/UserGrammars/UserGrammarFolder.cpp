#include "Highlighting/UserGrammars/UserGrammarFolder.h"

#include "FileKitCore/Text/UnicodeText.h"
#include "Highlighting/Catalog/GrammarWorker.h"
#include "Highlighting/UserGrammars/GrammarSource.h"

#include <algorithm>
#include <set>
#include <vector>

namespace zorvik::highlighting {

using filekitcore::FileItem;
using filekitcore::FileKind;
using filekitcore::FSPath;

namespace {

constexpr std::string_view jsonSuffix = ".tmLanguage.json";
constexpr std::string_view plistSuffix = ".tmLanguage";

bool isGrammarName(std::string_view name) { return name.ends_with(jsonSuffix) || name.ends_with(plistSuffix); }

std::vector<std::string_view> pieces(std::string_view relativePath) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    while (start <= relativePath.size()) {
        std::size_t slash = relativePath.find('/', start);
        if (slash == std::string_view::npos) slash = relativePath.size();
        if (slash > start) out.push_back(relativePath.substr(start, slash - start));
        start = slash + 1;
    }
    return out;
}

std::string fileType(std::string_view type) {
    if (type.starts_with('.')) type.remove_prefix(1);
    return LanguageTable::lowered(type);
}

// The state of one scan.
struct Run {
    enum class Outcome { loaded, skipped, stop };

    GrammarSource& source;
    const FSPath& directory;
    const UserGrammarFolder::Cache& previous;
    GrammarWorker& worker;
    UserGrammarFolder::Cache cache;
    int files = 0;
    std::int64_t bytes = 0;

    Outcome load(const std::string& path, bool isPackage, UserGrammarFolder::Parsed& parsed) {
        using Parsed = UserGrammarFolder::Parsed;
        const std::optional<FileItem> item = UserGrammarFolder::regularFile(path, directory, source);
        if (!item) return Outcome::skipped;
        if (files > UserGrammarFolder::maxFiles - 1) return Outcome::stop;
        const std::int64_t charge = item->logicalSize <= UserGrammarFolder::maxFileBytes ? item->logicalSize : 0;
        if (bytes + charge > UserGrammarFolder::maxTotalBytes) return Outcome::stop;
        ++files;
        bytes += charge;

        const UserGrammarFolder::Signature signature{item->logicalSize, item->modified};
        if (const auto cached = previous.files.find(path);
            cached != previous.files.end() && cached->second.signature == signature) {
            cache.files.insert(*cached);
            parsed = cached->second.parsed;
            return Outcome::loaded;
        }
        const Parsed fallback = isPackage ? Parsed::unreadablePackage() : Parsed::undecodable();
        if (item->logicalSize > UserGrammarFolder::maxFileBytes) {
            cache.files.insert_or_assign(path, UserGrammarFolder::Cache::File{signature, fallback});
            parsed = fallback;
            return Outcome::loaded;
        }
        std::optional<std::string> data = UserGrammarFolder::read(UserGrammarFolder::path(path, directory), source);
        if (!data) {
            parsed = fallback;
            return Outcome::loaded;
        }
        parsed = isPackage ? worker.parsePackage(std::move(*data))
                           : worker.parseUser(std::move(*data), std::string_view(path).ends_with(plistSuffix));
        cache.files.insert_or_assign(path, UserGrammarFolder::Cache::File{signature, parsed});
        return Outcome::loaded;
    }
};

}  // namespace

FSPath UserGrammarFolder::path(std::string_view relativePath, const FSPath& directory) {
    FSPath result = directory;
    for (std::string_view piece : pieces(relativePath)) result = result.appending(std::string(piece));
    return result;
}

std::optional<FileItem> UserGrammarFolder::regularFile(std::string_view relativePath, const FSPath& directory,
                                                       GrammarSource& source) {
    const std::vector<std::string_view> parts = pieces(relativePath);
    if (parts.empty()) return std::nullopt;
    FSPath current = directory;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        current = current.appending(std::string(parts[i]));
        auto item = source.stat(current);
        if (!item) return std::nullopt;
        const FileKind wanted = i + 1 < parts.size() ? FileKind::directory : FileKind::file;
        if (item->kind != wanted || item->isDataless()) return std::nullopt;
        if (i + 1 == parts.size()) return std::move(*item);
    }
    return std::nullopt;
}

std::optional<std::string> UserGrammarFolder::read(const FSPath& file, GrammarSource& source) {
    filekitcore::Stream<filekitcore::Block> stream = source.readContents(file);
    std::string bytes;
    while (true) {
        auto chunk = stream.next();
        if (!chunk) return std::nullopt;
        if (!*chunk) return bytes;
        const filekitcore::Block& block = **chunk;
        if (static_cast<std::int64_t>(bytes.size() + block.size()) > maxFileBytes) return std::nullopt;
        bytes.append(reinterpret_cast<const char*>(block.data()), block.size());
    }
}

UserGrammarFolder::Result UserGrammarFolder::scan(GrammarSource& source, const FSPath& directory,
                                                  const Cache& previous, GrammarWorker& worker) {
    auto listed = source.list(directory);
    if (!listed) return Result{};

    std::set<std::string> grammarPaths;
    std::vector<std::string> packages;
    for (const FileItem& item : *listed) {
        if (item.kind == FileKind::file && isGrammarName(item.name)) grammarPaths.insert(item.name);
    }
    for (const FileItem& item : *listed) {
        if (item.kind != FileKind::directory || item.isDataless()) continue;
        auto inner = source.list(directory.appending(item.name));
        if (!inner) continue;
        for (const FileItem& child : *inner) {
            if (child.kind != FileKind::file) continue;
            const std::string relative = item.name + "/" + child.name;
            if (child.name == "package.json") {
                packages.push_back(relative);
            } else if (isGrammarName(child.name)) {
                grammarPaths.insert(relative);
            }
        }
    }

    Run run{source, directory, previous, worker, {}, 0, 0};
    std::map<std::string, ExtensionPackage::Mapping> mappings;
    std::stable_sort(packages.begin(), packages.end());
    for (const std::string& packagePath : packages) {
        Parsed parsed;
        const Run::Outcome outcome = run.load(packagePath, true, parsed);
        if (outcome == Run::Outcome::stop) break;
        if (outcome == Run::Outcome::skipped || parsed.kind != Parsed::Kind::package) continue;
        const std::string folder = packagePath.substr(0, packagePath.find('/'));
        for (auto& [grammarPath, mapping] : parsed.package->mappings(folder)) {
            if (mappings.contains(grammarPath)) continue;
            grammarPaths.insert(grammarPath);
            mappings.emplace(grammarPath, std::move(mapping));
        }
    }

    std::vector<UserGrammarEntry> entries;
    for (const std::string& grammarPath : grammarPaths) {
        Parsed parsed;
        const Run::Outcome outcome = run.load(grammarPath, false, parsed);
        if (outcome == Run::Outcome::stop) break;
        if (outcome == Run::Outcome::skipped) continue;
        const auto found = mappings.find(grammarPath);
        const ExtensionPackage::Mapping* mapping = found == mappings.end() ? nullptr : &found->second;
        switch (parsed.kind) {
            case Parsed::Kind::grammar:
            case Parsed::Kind::rejected: {
                const lumoracore::RawGrammar& grammar = *parsed.grammar;
                std::optional<LanguageTable::Rule> matching = rule(grammarPath, &grammar, mapping);
                std::shared_ptr<const lumoracore::RawGrammar> usable;
                if (parsed.kind == Parsed::Kind::grammar) usable = parsed.grammar;
                entries.push_back(UserGrammarEntry{grammarPath, grammar.scopeName, std::move(usable), std::move(matching)});
                break;
            }
            case Parsed::Kind::undecodable:
                if (mapping != nullptr)
                    entries.push_back(UserGrammarEntry{grammarPath, mapping->scopeName, nullptr,
                                                       rule(grammarPath, nullptr, mapping)});
                break;
            case Parsed::Kind::package:
            case Parsed::Kind::unreadablePackage:
                break;
        }
    }
    return Result{UserGrammarSnapshot(std::move(entries)), std::move(run.cache)};
}

std::optional<LanguageTable::Rule> UserGrammarFolder::rule(const std::string& path, const lumoracore::RawGrammar* raw,
                                                           const ExtensionPackage::Mapping* mapping) {
    std::vector<std::string> types;
    if (raw != nullptr && raw->fileTypes) {
        for (const std::string& type : *raw->fileTypes) types.push_back(fileType(type));
    }
    LanguageTable::Rule made;
    made.userPath = path;
    if (!types.empty()) {
        made.scopeName = raw->scopeName;
        made.extensions = types;
        made.fileNames = std::move(types);
        made.firstLineMatch = raw->firstLineMatch;
        return made;
    }
    if (raw != nullptr && raw->firstLineMatch) {
        made.scopeName = raw->scopeName;
        made.firstLineMatch = raw->firstLineMatch;
        return made;
    }
    if (mapping == nullptr) return std::nullopt;
    if (mapping->extensions.empty() && mapping->fileNames.empty() && !mapping->firstLine) return std::nullopt;
    made.scopeName = raw != nullptr ? raw->scopeName : mapping->scopeName;
    for (const std::string& extension : mapping->extensions) made.extensions.push_back(fileType(extension));
    for (const std::string& name : mapping->fileNames) made.fileNames.push_back(LanguageTable::lowered(name));
    made.firstLineMatch = mapping->firstLine;
    return made;
}

std::optional<std::string> UserGrammarFolder::blame(const std::string& target,
                                                    const std::map<std::string, std::string>& userFiles) {
    for (const auto& [scope, path] : userFiles) {
        if (filekitcore::unicode::canonicallyEqual(scope, target)) return path;
    }
    std::optional<std::string> smallest;
    for (const auto& [scope, path] : userFiles) {
        if (!smallest || path < *smallest) smallest = path;
    }
    return smallest;
}

}  // namespace zorvik::highlighting
