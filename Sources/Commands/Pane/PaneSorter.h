#pragma once
// The display order of a pane's entries, and the split of a name into base and extension.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvik::filekitcore {
struct FileItem;
enum class FileKind : std::uint8_t;
}  // namespace zorvik::filekitcore

namespace zorvik::commands {

class ContentTypeService;
struct SortSpec;

struct NameParts {
    std::string base;
    std::string ext;
    bool operator==(const NameParts&) const = default;
};

struct PaneSorter {
    using TextKey = std::function<std::string(const filekitcore::FileItem&)>;

    // Folders first; then the key in the sort order's direction; entries with equal keys in
    // ascending name order. `ext` defaults to the extension from split(). `nameKeys` are the
    // names' collation keys when the caller already has them (one per item, in the items' order);
    // otherwise they are made here.
    static std::vector<filekitcore::FileItem> sort(std::vector<filekitcore::FileItem> items, const SortSpec& spec,
                                                   const TextKey& relativePath, const TextKey& kind,
                                                   const TextKey& ext = {}, std::vector<std::string> nameKeys = {});

    // Base name and extension (after the last dot, not a leading one). A folder has an
    // extension only when it names a package type. Uses the system's content types.
    static NameParts split(std::string_view name, filekitcore::FileKind kind);
    static NameParts split(std::string_view name, filekitcore::FileKind kind, const ContentTypeService& types);
    // A file's extension as written: after the last dot, none for a leading dot; empty after a
    // trailing one. A part of `name`.
    static std::string_view fileExtension(std::string_view name);
};

}  // namespace zorvik::commands
