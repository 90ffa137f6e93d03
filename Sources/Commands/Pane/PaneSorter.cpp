#include "Commands/Pane/PaneSorter.h"

#include "Commands/ContentTypeService.h"
#include "Commands/NameCollation.h"
#include "Commands/Pane/SortSpec.h"
#include "FileKitCore/Paths/FileItem.h"

#include <algorithm>
#include <numeric>

namespace zorvik::commands {

using filekitcore::FileItem;
using filekitcore::FileKind;

namespace {

int sign(int value) { return (value > 0) - (value < 0); }

template <class T>
int threeWay(const T& a, const T& b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

std::vector<FileItem> PaneSorter::sort(std::vector<FileItem> items, const SortSpec& spec, const TextKey& relativePath,
                                       const TextKey& kind, const TextKey& ext, std::vector<std::string> nameKeys) {
    const std::size_t n = items.size();
    if (n < 2) return items;

    // Collation keys are computed once per entry; comparing them gives the collation order.
    if (nameKeys.size() != n) {
        nameKeys.resize(n);
        for (std::size_t i = 0; i < n; ++i) nameKeys[i] = NameCollation::sortKey(items[i].name);
    }

    std::vector<std::string> textKeys;
    const TextKey* textSource = nullptr;
    TextKey defaultExt;
    switch (spec.key) {
        case SortKey::kind: textSource = &kind; break;
        case SortKey::path: textSource = &relativePath; break;
        case SortKey::ext:
            if (ext) {
                textSource = &ext;
            } else {
                defaultExt = [](const FileItem& item) { return split(item.name, item.kind).ext; };
                textSource = &defaultExt;
            }
            break;
        default: break;
    }
    if (textSource != nullptr) {
        textKeys.resize(n);
        for (std::size_t i = 0; i < n; ++i) {
            const std::string text = *textSource ? (*textSource)(items[i]) : items[i].name;
            textKeys[i] = NameCollation::sortKey(text);
        }
    }

    const auto keyOrder = [&](std::size_t a, std::size_t b) -> int {
        switch (spec.key) {
            case SortKey::name: return sign(nameKeys[a].compare(nameKeys[b]));
            case SortKey::size: return threeWay(items[a].logicalSize, items[b].logicalSize);
            case SortKey::date: {
                const auto& ta = items[a].modified;
                const auto& tb = items[b].modified;
                if (int c = threeWay(ta.seconds, tb.seconds); c != 0) return c;
                return threeWay(ta.nanoseconds, tb.nanoseconds);
            }
            case SortKey::kind:
            case SortKey::ext:
            case SortKey::path: return sign(textKeys[a].compare(textKeys[b]));
        }
        return 0;
    };

    const auto before = [&](std::size_t a, std::size_t b) {
        // A link that leads to a folder is listed with the folders.
        const bool folderA = items[a].leadsToFolder();
        const bool folderB = items[b].leadsToFolder();
        if (folderA != folderB) return folderA;
        if (int c = keyOrder(a, b); c != 0) return spec.ascending ? c < 0 : c > 0;
        // Equal keys: ascending by name, by collation and then by the exact bytes, so the
        // order of two different names never depends on the order they came in.
        if (int c = nameKeys[a].compare(nameKeys[b]); c != 0) return c < 0;
        return items[a].name < items[b].name;
    };

    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), before);

    std::vector<FileItem> sorted;
    sorted.reserve(n);
    for (std::size_t i : order) sorted.push_back(std::move(items[i]));
    return sorted;
}

NameParts PaneSorter::split(std::string_view name, FileKind kind) {
    return split(name, kind, *ContentTypeService::system());
}

std::string_view PaneSorter::fileExtension(std::string_view name) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

NameParts PaneSorter::split(std::string_view name, FileKind kind, const ContentTypeService& types) {
    const std::string_view ext = fileExtension(name);
    if (ext.empty()) return {std::string(name), {}};
    if (kind == FileKind::directory) {
        const auto type = types.typeForExtension(ext, ContentTypeService::Base::folder);
        if (!type || !types.conforms(*type, ContentTypeService::Base::package)) return {std::string(name), {}};
    }
    return {std::string(name.substr(0, name.size() - ext.size() - 1)), std::string(ext)};
}

}  // namespace zorvik::commands
