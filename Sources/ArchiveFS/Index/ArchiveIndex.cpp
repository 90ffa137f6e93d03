#include "ArchiveFS/Index/ArchiveIndex.h"

#include <algorithm>

namespace zorvik::archivefs {

std::string ArchiveIndex::key(const std::vector<std::string>& components) {
    std::size_t size = components.empty() ? 0 : components.size() - 1;
    for (const auto& c : components) size += c.size();
    std::string out;
    out.reserve(size);
    key(components, out);
    return out;
}

void ArchiveIndex::key(const std::vector<std::string>& components, std::string& into) {
    into.clear();
    for (std::size_t i = 0; i < components.size(); ++i) {
        if (i > 0) into.push_back('/');
        into += components[i];
    }
}

std::vector<const ArchiveIndexEntry*> ArchiveIndex::entriesAt(const std::vector<std::string>& path) const {
    std::vector<const ArchiveIndexEntry*> out;
    auto found = byPath.find(key(path));
    if (found == byPath.end()) return out;
    for (std::size_t p : found->second) out.push_back(&all[p]);
    std::stable_partition(out.begin(), out.end(), [](const ArchiveIndexEntry* e) { return !e->isFolder(); });
    return out;
}

const ArchiveIndexEntry* ArchiveIndex::entryAt(const std::vector<std::string>& path) const {
    auto entries = entriesAt(path);
    return entries.empty() ? nullptr : entries.front();
}

std::vector<const ArchiveIndexEntry*> ArchiveIndex::entriesIn(const std::vector<std::string>& folder) const {
    std::vector<const ArchiveIndexEntry*> out;
    auto found = children.find(key(folder));
    if (found == children.end()) return out;
    out.reserve(found->second.size());
    for (std::size_t p : found->second) out.push_back(&all[p]);
    return out;
}

const ArchiveIndexEntry* ArchiveIndex::linkContent(const ArchiveIndexEntry& entry) const {
    if (entry.kind != ArchiveEntryKind::hardlink || !entry.streamPosition) return nullptr;
    auto found = linkContents.find(*entry.streamPosition);
    return found == linkContents.end() ? nullptr : &found->second;
}

const ArchiveIndexEntry* ArchiveIndex::fileEntry(std::int64_t streamPosition) const {
    for (const auto& e : all) {
        if (e.streamPosition == streamPosition && e.kind == ArchiveEntryKind::file) return &e;
    }
    for (const auto& [position, e] : linkContents) {
        if (e.streamPosition == streamPosition && e.kind == ArchiveEntryKind::file) return &e;
    }
    return nullptr;
}

}  // namespace zorvik::archivefs
