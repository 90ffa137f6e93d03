#pragma once
// Helpers of the ZIP packing tests: a server stand-in over the in-memory file system whose
// listings and link targets a test can script, and a reader of what outside tools say of a ZIP.

#include "FileKitCore/Support/MemoryFileSystem.h"

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace zorvik::fileops::testing {

class FakeServer final : public testsupport::MemoryFileSystem {
public:
    FakeServer() : MemoryFileSystem("sftp") {}

    // Listing additions per folder (posix): names the listing reports as skipped, items appended.
    std::map<std::string, std::vector<filekitcore::SkippedEntry>> skippedIn;
    std::map<std::string, std::vector<filekitcore::FileItem>> extraIn;
    std::map<std::string, std::string> links;  // posix -> target
    std::set<std::string> brokenLinks;         // links whose target cannot be read
    std::map<std::string, std::int64_t> listedSize;

    filekitcore::Stream<filekitcore::ListingEvent> list(const filekitcore::FSPath& folder) override {
        auto inner = MemoryFileSystem::list(folder);
        auto [stream, continuation] = filekitcore::makeStream<filekitcore::ListingEvent>();
        while (auto event = inner.next()) {
            if (!*event) break;
            if (const auto* items = (**event).items()) {
                auto all = *items;
                for (auto& item : all) adjust(folder.appending(item.name).posix(), item);
                continuation.yield(filekitcore::ListingEvent::batch(std::move(all)));
            }
        }
        if (auto extra = extraIn.find(folder.posix()); extra != extraIn.end())
            continuation.yield(filekitcore::ListingEvent::batch(extra->second));
        auto skipped = skippedIn[folder.posix()];
        continuation.yield(filekitcore::ListingEvent::end(filekitcore::ListingSummary(skipped)));
        continuation.finish();
        return std::move(stream);
    }
    filekitcore::FSResult<filekitcore::FileItem> stat(const filekitcore::FSPath& path) override {
        auto item = MemoryFileSystem::stat(path);
        if (item) adjust(path.posix(), *item);
        return item;
    }
    filekitcore::FSResult<std::vector<std::uint8_t>> readLink(const filekitcore::FSPath& path) override {
        auto it = links.find(path.posix());
        if (it == links.end()) return std::unexpected(filekitcore::PosixError(EACCES));
        return std::vector<std::uint8_t>(it->second.begin(), it->second.end());
    }

private:
    void adjust(const std::string& posix, filekitcore::FileItem& item) {
        if (links.contains(posix) || brokenLinks.contains(posix)) item.kind = filekitcore::FileKind::symlink;
        if (auto size = listedSize.find(posix); size != listedSize.end()) item.logicalSize = size->second;
    }
};

// A command's standard output and whether it exited 0.
struct CommandOutput {
    bool ok = false;
    std::string text;
};

inline CommandOutput run(const std::string& command) {
    CommandOutput out;
    FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.text.append(buffer, n);
    out.ok = ::pclose(pipe) == 0;
    return out;
}

// Name and general-purpose flags of every central directory record of a ZIP file's bytes.
inline std::vector<std::pair<std::string, std::uint16_t>> centralRecords(const std::string& zip) {
    auto u16 = [&](std::size_t at) {
        return static_cast<std::uint16_t>(static_cast<unsigned char>(zip[at]) |
                                          static_cast<unsigned char>(zip[at + 1]) << 8);
    };
    std::vector<std::pair<std::string, std::uint16_t>> records;
    for (std::size_t at = zip.find("PK\x01\x02"); at != std::string::npos && at + 46 <= zip.size();
         at = zip.find("PK\x01\x02", at + 4))
        records.emplace_back(zip.substr(at + 46, u16(at + 28)), u16(at + 8));
    return records;
}

}  // namespace zorvik::fileops::testing
