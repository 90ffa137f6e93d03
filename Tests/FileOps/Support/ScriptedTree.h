#pragma once
// A backend whose answers a planning test writes down: the item of each path, and per folder the
// exact listing events (a missing end, a batch after the end) or the error its stream fails with.
// Everything else behaves like the in-memory backend; calls are counted by name.

#include "FileKitCore/Support/MemoryFileSystem.h"

#include <map>
#include <string>
#include <vector>

namespace zorvik::testsupport {

class ScriptedTree : public MemoryFileSystem {
public:
    struct Script {
        std::vector<ListingEvent> events;
        std::optional<AnyError> failure;  // the stream fails with it after the events
    };

    void setItem(const FSPath& path, FileItem item) {
        std::lock_guard lock(scriptMutex_);
        items_[path.posix()] = std::move(item);
    }
    void failStat(const FSPath& path, AnyError error) {
        std::lock_guard lock(scriptMutex_);
        statFailures_.insert_or_assign(path.posix(), std::move(error));
    }
    // A folder listed as one batch of `items` and an end with `summary`.
    void setFolder(const FSPath& path, std::vector<FileItem> items, ListingSummary summary = {}) {
        setScript(path, {{ListingEvent::batch(std::move(items)), ListingEvent::end(std::move(summary))}, std::nullopt});
    }
    void setScript(const FSPath& path, Script script) {
        std::lock_guard lock(scriptMutex_);
        scripts_[path.posix()] = std::move(script);
    }
    std::vector<std::string> listed() const {
        std::lock_guard lock(scriptMutex_);
        return listed_;
    }
    // Capability answers per target folder (posix text); `answer` for any other.
    std::map<std::string, FSCapabilities> capabilitiesByTarget;

    FSResult<FSCapabilities> capabilities(const FSPath& from, const FSPath& to) override {
        auto base = MemoryFileSystem::capabilities(from, to);
        if (auto it = capabilitiesByTarget.find(to.posix()); it != capabilitiesByTarget.end()) return it->second;
        return base;
    }
    FSResult<FileItem> stat(const FSPath& path) override {
        std::lock_guard lock(scriptMutex_);
        if (auto it = statFailures_.find(path.posix()); it != statFailures_.end()) return std::unexpected(it->second);
        if (auto it = items_.find(path.posix()); it != items_.end()) return it->second;
        return std::unexpected(ReadError::posix(ENOENT, path));
    }
    Stream<ListingEvent> list(const FSPath& folder) override {
        std::lock_guard lock(scriptMutex_);
        listed_.push_back(folder.posix());
        auto it = scripts_.find(folder.posix());
        if (it == scripts_.end()) return Stream<ListingEvent>::failed(ReadError::posix(ENOENT, folder));
        auto [stream, feed] = makeStream<ListingEvent>();
        for (const auto& event : it->second.events) feed.yield(event);
        if (it->second.failure) {
            feed.finish(*it->second.failure);
        } else {
            feed.finish();
        }
        return std::move(stream);
    }

private:
    mutable std::mutex scriptMutex_;
    std::map<std::string, FileItem> items_;
    std::map<std::string, AnyError> statFailures_;
    std::map<std::string, Script> scripts_;
    std::vector<std::string> listed_;
};

// A listed item with an inode identity.
inline FileItem itemNamed(std::string name, FileKind kind, std::uint64_t ino, std::int64_t size = 0) {
    FileItem item;
    item.id = FileID::inode(1, ino);
    item.name = std::move(name);
    item.kind = kind;
    item.logicalSize = size;
    item.physicalSize = size;
    item.modified = {1'700'000'000, 0};
    return item;
}

}  // namespace zorvik::testsupport
