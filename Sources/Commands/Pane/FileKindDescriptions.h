#pragma once
// The kind text and symbol class of an entry, from its kind, extension and execute bits,
// memoised per key.

#include "Commands/FileSymbol.h"
#include "Commands/Pane/SharedText.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace zorvik::filekitcore {
struct FileItem;
}

namespace zorvik::commands {

class ContentTypeService;

class FileKindDescriptions {
public:
    struct Key {
        std::string lowercasedExtension;
        bool isDirectory = false;
        bool isPackage = false;
        bool isSymlink = false;
        bool isExecutable = false;
        bool isOther = false;
        bool operator==(const Key&) const = default;
    };

    struct Entry {
        SharedText text;
        FileSymbol symbol = FileSymbol::document;
        bool operator==(const Entry&) const = default;
    };

    struct KeyHash {
        std::size_t operator()(const Key& key) const noexcept;
    };

    // Uses the system's content types when none is given.
    explicit FileKindDescriptions(std::shared_ptr<const ContentTypeService> types = nullptr);
    ~FileKindDescriptions();
    FileKindDescriptions(const FileKindDescriptions&) = delete;
    FileKindDescriptions& operator=(const FileKindDescriptions&) = delete;

    // The entry of an item; computed once per key. The reference stays valid for the
    // object's life.
    const Entry& entry(const filekitcore::FileItem& item);

    Key key(const filekitcore::FileItem& item) const;
    std::string describe(const Key& key) const;
    FileSymbol symbol(const Key& key) const;

    std::size_t memoCount() const { return memo_.size(); }
    const ContentTypeService& contentTypes() const { return *types_; }

private:
    // The type's description when it exists, is not dynamic and has a non-empty text.
    std::optional<std::string> systemDescription(const std::optional<std::string>& type) const;
    std::optional<FileSymbol> fileSymbol(const std::string& type) const;
    const std::vector<std::string>& richTextTypes() const;

    std::shared_ptr<const ContentTypeService> types_;
    std::unordered_map<Key, Entry, KeyHash> memo_;
    // The last plain file's extension as written, its executable bit and its entry: the files of
    // a folder mostly share their kind, and their entries are found without making a key.
    std::string lastFileExtension_;
    bool lastFileExecutable_ = false;
    const Entry* lastFileEntry_ = nullptr;
    mutable std::optional<std::vector<std::string>> richTextTypes_;
};

}  // namespace zorvik::commands
