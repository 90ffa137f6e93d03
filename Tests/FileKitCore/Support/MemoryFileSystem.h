#pragma once
// An in-memory backend for tests of code that sits above the FileSystem interface.
// Files are byte vectors, folders are names; every call is counted by name.

#include "FileKitCore/FileSystem.h"

#include <map>
#include <mutex>
#include <string>

namespace zorvik::testsupport {

using namespace zorvik::filekitcore;

class MemoryFileSystem : public FileSystem {
public:
    struct Entry {
        FileKind kind = FileKind::file;
        Block bytes;
        std::uint16_t mode = 0100644;
        FileTimestamp modified{1'700'000'000, 5};
    };

    explicit MemoryFileSystem(std::string scheme = "memory") : scheme_(std::move(scheme)) {}

    void put(const FSPath& path, Entry entry) {
        std::lock_guard lock(mutex_);
        entries_[path.posix()] = std::move(entry);
    }
    void putFile(const FSPath& path, std::string_view bytes, std::uint16_t mode = 0100644) {
        put(path, Entry{FileKind::file, Block(bytes.begin(), bytes.end()), mode, {1'700'000'000, 5}});
    }
    std::optional<Entry> get(const FSPath& path) const {
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path.posix());
        if (it == entries_.end()) return std::nullopt;
        return it->second;
    }
    int calls(const std::string& name) const {
        std::lock_guard lock(mutex_);
        auto it = calls_.find(name);
        return it == calls_.end() ? 0 : it->second;
    }
    // Blocks the read stream hands out, in this size.
    std::size_t readBlockSize = 4;
    // Overrides what readContents delivers (e.g. a source that shrank since stat).
    std::optional<Block> readOverride;
    FSCapabilities answer{};
    CommitStrategy strategy = CommitStrategy::tempThenSwap;

    std::string scheme() const override { return scheme_; }
    CommitStrategy commitStrategy() const override { return strategy; }
    FSResult<FSCapabilities> capabilities(const FSPath&, const FSPath&) override {
        count("capabilities");
        return answer;
    }
    Stream<ListingEvent> list(const FSPath& folder) override {
        count("list");
        auto [stream, continuation] = makeStream<ListingEvent>();
        std::vector<FileItem> items;
        {
            std::lock_guard lock(mutex_);
            std::string prefix = folder.posix() == "/" ? "/" : folder.posix() + "/";
            for (auto& [p, e] : entries_) {
                if (p.size() > prefix.size() && p.starts_with(prefix) && p.find('/', prefix.size()) == std::string::npos)
                    items.push_back(itemFor(p, e));
            }
        }
        if (!items.empty()) continuation.yield(ListingEvent::batch(std::move(items)));
        continuation.yield(ListingEvent::end());
        continuation.finish();
        return std::move(stream);
    }
    FSResult<FileItem> stat(const FSPath& path) override {
        count("stat");
        std::lock_guard lock(mutex_);
        auto it = entries_.find(path.posix());
        if (it == entries_.end()) return std::unexpected(ReadError::posix(ENOENT, path));
        return itemFor(it->first, it->second);
    }
    FSResult<std::int64_t> availableCapacity(const FSPath&) override {
        count("availableCapacity");
        return 1 << 20;
    }
    BlockStream readContents(const FSPath& file) override {
        count("readContents");
        auto entry = get(file);
        if (!entry) return BlockStream::failed(ReadError::posix(ENOENT, file));
        Block data = readOverride ? *readOverride : entry->bytes;
        auto [stream, continuation] = makeStream<Block>();
        for (std::size_t i = 0; i < data.size(); i += readBlockSize) {
            auto end = std::min(data.size(), i + readBlockSize);
            continuation.yield(Block(data.begin() + static_cast<long>(i), data.begin() + static_cast<long>(end)));
        }
        continuation.finish();
        return std::move(stream);
    }
    Stream<FSChange> watch(const FSPath&) override {
        count("watch");
        return Stream<FSChange>::finished();
    }
    FSResult<CreatedFile> createExclusive(const FSPath& path) override {
        count("createExclusive");
        if (get(path)) return std::unexpected(WriteError::posix(EEXIST, path));
        put(path, Entry{});
        return CreatedFile{};
    }
    FSResult<void> copyContents(const FSPath& from, const FSPath& toTemp, const ProgressCallback&) override {
        count("copyContents");
        auto entry = get(from);
        if (!entry) return std::unexpected(WriteError::posix(ENOENT, from));
        put(toTemp, *entry);
        return {};
    }
    FSResult<void> writeContents(BlockStream source, const FSPath& toTemp, std::int64_t expectedBytes,
                                 const TransferAttributes& attributes, const ProgressCallback& progress) override {
        count("writeContents");
        lastExpectedBytes = expectedBytes;
        lastAttributes = attributes;
        Entry entry{FileKind::file, {}, static_cast<std::uint16_t>(0100000 | attributes.permissions), attributes.modified};
        for (;;) {
            auto next = source.next();
            if (!next) {
                put(toTemp, entry);
                return std::unexpected(next.error());
            }
            if (!*next) break;
            entry.bytes.insert(entry.bytes.end(), (*next)->begin(), (*next)->end());
            if (progress) progress(CopyProgress{static_cast<std::int64_t>(entry.bytes.size()), expectedBytes, false});
        }
        put(toTemp, entry);
        return {};
    }
    FSResult<void> commit(const FSPath& temp, const FSPath& to, CommitMode, Durability) override {
        count("commit");
        return relocate(temp, to);
    }
    FSResult<void> removeFile(const FSPath& path) override {
        count("removeFile");
        std::lock_guard lock(mutex_);
        return entries_.erase(path.posix()) ? FSResult<void>{} : std::unexpected(WriteError::posix(ENOENT, path));
    }
    FSResult<void> makeDirectory(const FSPath& path) override {
        count("makeDirectory");
        put(path, Entry{FileKind::directory, {}, 040755, {}});
        return {};
    }
    FSResult<void> removeDirectory(const FSPath& path) override { return removeFile(path); }
    FSResult<FSPath> trashItem(const FSPath& path) override {
        count("trashItem");
        return std::unexpected(WriteError::posix(ENOTSUP, path));
    }
    FSResult<void> relocate(const FSPath& from, const FSPath& to) override {
        count("relocate");
        auto entry = get(from);
        if (!entry) return std::unexpected(WriteError::posix(ENOENT, from));
        std::lock_guard lock(mutex_);
        entries_.erase(from.posix());
        entries_[to.posix()] = *entry;
        return {};
    }

    std::int64_t lastExpectedBytes = -1;
    std::optional<TransferAttributes> lastAttributes;

private:
    void count(const std::string& name) {
        std::lock_guard lock(mutex_);
        ++calls_[name];
    }
    static FileItem itemFor(const std::string& posix, const Entry& e) {
        FileItem item;
        item.id = FileID::pathHash(std::hash<std::string>{}(posix));
        item.name = posix.substr(posix.rfind('/') + 1);
        item.kind = e.kind;
        item.logicalSize = static_cast<std::int64_t>(e.bytes.size());
        item.physicalSize = item.logicalSize;
        item.modified = e.modified;
        item.mode = e.mode;
        return item;
    }

    std::string scheme_;
    mutable std::mutex mutex_;
    std::map<std::string, Entry> entries_;
    std::map<std::string, int> calls_;
};

}  // namespace zorvik::testsupport
