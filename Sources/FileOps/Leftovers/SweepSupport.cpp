#include "FileOps/Leftovers/SweepSupport.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "FileOps/Engine/CommitEngine.h"

#include <cerrno>
#include <charconv>

namespace zorvik::fileops::sweep {

using filekitcore::AnyError;
using filekitcore::FileKind;
using filekitcore::FSPath;
using filekitcore::ListingEvent;
using filekitcore::TaskContext;

std::optional<std::uint64_t> readToken(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

FolderNames tokenTemps(filekitcore::FileSystem& fileSystem, const FSPath& folder, std::uint64_t token, bool withoutSidecarPrefix) {
    const auto stop = TaskContext::current().stopToken();
    auto stream = fileSystem.list(folder);
    FolderNames found;
    bool ended = false;
    for (;;) {
        auto next = stream.next(stop);
        if (!next) return {isGone(next.error()) ? FolderNames::Kind::folderGone : FolderNames::Kind::unreadable, {}};
        if (!next->has_value()) break;
        const ListingEvent& event = **next;
        if (event.isEnd()) {
            ended = true;
            continue;
        }
        for (const auto& item : *event.items()) {
            if (item.kind != FileKind::file) continue;
            std::string_view name = item.name;
            if (withoutSidecarPrefix && name.starts_with("._")) name.remove_prefix(2);
            if (CommitEngine::isJobTempName(name, token)) found.names.push_back(item.name);
        }
    }
    // A stream that stopped before its end (a stop request) proves nothing about the folder.
    if (!ended) return {FolderNames::Kind::unreadable, {}};
    return found;
}

bool isGone(const AnyError& error) { return error.errnoValue() == ENOENT; }
bool isTaken(const AnyError& error) { return error.errnoValue() == EEXIST; }

}  // namespace zorvik::fileops::sweep
