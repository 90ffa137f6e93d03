#pragma once
// The user grammar folder read through the application's file system.

#include "FileKitCore/AnyError.h"
#include "Highlighting/UserGrammars/GrammarSource.h"

#include <memory>
#include <string>

namespace zorvik::filekitcore {
class FileSystem;
}

namespace zorvik::highlighting {

// A listing that stopped before its end; `folder` is the folder's POSIX text.
struct FileSystemGrammarSourceError final : filekitcore::ErrorOf<FileSystemGrammarSourceError> {
    std::string folder;

    explicit FileSystemGrammarSourceError(std::string f) : folder(std::move(f)) {}
    std::string describe() const override { return "listing incomplete: " + folder; }
    bool operator==(const FileSystemGrammarSourceError&) const = default;
};

class FileSystemGrammarSource final : public GrammarSource {
public:
    explicit FileSystemGrammarSource(std::shared_ptr<filekitcore::FileSystem> fileSystem)
        : fileSystem_(std::move(fileSystem)) {}

    // The batches up to the end event, in order; listingIncomplete when the stream ends early.
    std::expected<std::vector<filekitcore::FileItem>, filekitcore::AnyError> list(const filekitcore::FSPath& folder) override;
    std::expected<filekitcore::FileItem, filekitcore::AnyError> stat(const filekitcore::FSPath& path) override;
    filekitcore::Stream<filekitcore::Block> readContents(const filekitcore::FSPath& file) override;

private:
    std::shared_ptr<filekitcore::FileSystem> fileSystem_;
};

}  // namespace zorvik::highlighting
