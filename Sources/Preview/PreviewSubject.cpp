#include "Preview/PreviewSubject.h"

#include "Preview/ContentTypes.h"

namespace zorvik::preview {

using filekitcore::FileKind;

EntryKind entryKind(FileKind kind, bool isParent) {
    if (isParent) return EntryKind::parent;
    switch (kind) {
        case FileKind::file: return EntryKind::file;
        case FileKind::directory: return EntryKind::directory;
        case FileKind::symlink: return EntryKind::symlink;
        case FileKind::other: break;
    }
    return EntryKind::special;
}

PreviewSubject PreviewSubject::make(const filekitcore::FSPath& path, const filekitcore::FileItem& item, bool isParent,
                                    std::optional<filekitcore::FSPath> linkTarget, const ContentTypes& types) {
    PreviewSubject subject;
    subject.path = path;
    subject.kind = entryKind(item.kind, isParent);
    subject.linkTarget = std::move(linkTarget);
    if (item.kind != FileKind::directory || isParent) subject.size = item.logicalSize;
    const double seconds =
        static_cast<double>(item.modified.seconds) + static_cast<double>(item.modified.nanoseconds) / 1'000'000'000.0;
    subject.modified = std::chrono::system_clock::time_point(
        std::chrono::duration_cast<std::chrono::system_clock::duration>(std::chrono::duration<double>(seconds)));
    subject.utType = type(item.name, types);
    return subject;
}

std::optional<std::string> PreviewSubject::type(std::string_view name, const ContentTypes& types) {
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    return types.typeOfExtension(name.substr(dot + 1));
}

}  // namespace zorvik::preview
