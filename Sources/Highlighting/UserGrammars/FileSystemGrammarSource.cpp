#include "Highlighting/UserGrammars/FileSystemGrammarSource.h"

#include "FileKitCore/FileSystem.h"

namespace zorvik::highlighting {

using filekitcore::AnyError;
using filekitcore::FileItem;
using filekitcore::FSPath;

std::expected<std::vector<FileItem>, AnyError> FileSystemGrammarSource::list(const FSPath& folder) {
    filekitcore::Stream<filekitcore::ListingEvent> stream = fileSystem_->list(folder);
    std::vector<FileItem> items;
    while (true) {
        auto event = stream.next();
        if (!event) return std::unexpected(std::move(event.error()));
        if (!*event) return std::unexpected(AnyError(FileSystemGrammarSourceError(folder.posix())));
        if ((*event)->isEnd()) return items;
        const std::vector<FileItem>* batch = (*event)->items();
        items.insert(items.end(), batch->begin(), batch->end());
    }
}

std::expected<FileItem, AnyError> FileSystemGrammarSource::stat(const FSPath& path) { return fileSystem_->stat(path); }

filekitcore::Stream<filekitcore::Block> FileSystemGrammarSource::readContents(const FSPath& file) {
    return fileSystem_->readContents(file);
}

}  // namespace zorvik::highlighting
