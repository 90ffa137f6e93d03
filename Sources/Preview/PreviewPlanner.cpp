#include "Preview/PreviewPlanner.h"

#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/FileSystem.h"
#include "Preview/ContentTypes.h"
#include "Preview/PreviewLimits.h"
#include "Preview/PreviewSubject.h"

#include <sys/stat.h>

#include <cerrno>

namespace zorvik::preview {

namespace {

using filekitcore::AnyError;
using filekitcore::CancellationError;
using filekitcore::FileKind;
using filekitcore::FileSystem;
using filekitcore::FSPath;
using Named = ContentTypes::Named;
using Result = std::expected<PreviewPlan, AnyError>;

template <class R>
PreviewPlan noPreview(R r) {
    return PreviewPlan::none({std::move(r)});
}

PreviewPlan unreadable(const AnyError& error) { return noPreview(NoPreviewReason::Unreadable{error.errnoOrEIO()}); }

// The name shown for a subject: its last component, or the path written out for the root.
std::string shownName(const FSPath& path) {
    if (auto last = path.lastComponent()) return *last;
    return path.posix();
}

// Where the bytes live: archives and servers are not on the local disk.
bool onLocalDisk(const FSPath& path) { return path.isLocal(); }

bool conformsToAny(const std::string& type, const std::vector<std::string>& list, const ContentTypes& types) {
    for (const auto& entry : list)
        if (types.conforms(type, entry)) return true;
    return false;
}

std::string specialToken(const filekitcore::FSResult<filekitcore::FileItem>& item) {
    if (!item) return "special";
    switch (item->mode & S_IFMT) {
        case S_IFIFO: return "fifo";
        case S_IFSOCK: return "socket";
        case S_IFBLK: return "blockDevice";
        case S_IFCHR: return "characterDevice";
        default: return "special";
    }
}

FolderInfo countFolder(const PreviewSubject& subject, FileSystem& fs) {
    FolderInfo info;
    info.name = shownName(subject.path);
    info.modified = subject.modified;
    auto listing = fs.list(subject.readPath());
    const auto stop = filekitcore::TaskContext::current().stopToken();
    std::int64_t total = 0;
    std::optional<std::int64_t> skipped;
    while (true) {
        auto event = listing.next(stop);
        if (!event) {
            info.entryCount = 0;
            info.countIsIncomplete = true;
            return info;
        }
        if (!*event) break;
        if (auto* items = (*event)->items()) total += static_cast<std::int64_t>(items->size());
        if (auto* summary = (*event)->summary()) skipped = summary->skippedCount;
    }
    info.entryCount = skipped ? total : 0;
    info.countIsIncomplete = !skipped || *skipped > 0;
    return info;
}

// Either the local path of the file to preview or a finished plan; fails only with cancellation.
using Located = std::expected<std::variant<std::string, PreviewPlan>, AnyError>;

std::optional<std::int64_t> serverSize(const PreviewSubject& subject, FileSystem& fs) {
    if (subject.kind != EntryKind::symlink) return subject.size;
    auto resolved = fs.resolvedPath(subject.readPath());
    if (!resolved) return std::nullopt;
    auto item = fs.stat(*resolved);
    if (!item) return std::nullopt;
    return item->logicalSize;
}

Located locate(const PreviewSubject& subject, FileSystem& fs, const Materialize* materialize,
               const RemoteCopyNeed& need) {
    const FSPath& readPath = subject.readPath();
    if (onLocalDisk(readPath)) return readPath.posix();
    if (materialize == nullptr || !*materialize) return noPreview(NoPreviewReason::Remote{});
    const auto* whole = std::get_if<RemoteCopyNeed::Whole>(&need.value);
    if (whole != nullptr) {
        auto size = serverSize(subject, fs);
        if (size && *size > whole->maxBytes) return noPreview(NoPreviewReason::TooLargeForRemotePreview{});
    }
    auto copy = (*materialize)(readPath, need);
    if (!copy) {
        const AnyError& error = copy.error();
        if (error.isCancellation()) return std::unexpected(error);
        if (auto* failure = error.as<RemoteCopyFailure>())
            return noPreview(NoPreviewReason::RemoteCopy{*failure, shownName(subject.path)});
        return unreadable(error);
    }
    if (whole != nullptr && copy->serverSize > whole->maxBytes)
        return noPreview(NoPreviewReason::TooLargeForRemotePreview{});
    return copy->url;
}

// Probe, classify, locate with a head need: hex for binary, else text.
Result probedPlan(const PreviewSubject& subject, FileSystem& fs, std::int64_t probeBytes, const Materialize* materialize) {
    auto window = PreviewPlanner::probeWindow(subject.readPath(), fs, probeBytes);
    if (!window) {
        if (window.error().isCancellation()) return std::unexpected(window.error());
        return unreadable(window.error());
    }
    const auto verdict = filekitcore::TextDecoding::classify(*window);
    auto located = locate(subject, fs, materialize, RemoteCopyNeed::head(PreviewLimits::maxBytes));
    if (!located) return std::unexpected(located.error());
    if (auto* plan = std::get_if<PreviewPlan>(&*located)) return *plan;
    auto url = std::get<std::string>(std::move(*located));
    if (verdict == filekitcore::TextEncodingVerdict::binary) return PreviewPlan{PreviewPlan::Hex{std::move(url)}};
    return PreviewPlan{PreviewPlan::Text{std::move(url), verdict}};
}

}  // namespace

std::vector<std::string> PreviewPlanner::textTypes(const ContentTypes& types) {
    std::vector<std::string> list;
    for (Named n : {Named::plainText, Named::sourceCode, Named::json, Named::xml, Named::yaml, Named::propertyList,
                    Named::shellScript, Named::log, Named::commaSeparatedText, Named::tabSeparatedText})
        if (auto t = types.named(n)) list.push_back(std::move(*t));
    if (auto t = types.type("net.daringfireball.markdown")) list.push_back(std::move(*t));
    return list;
}

std::vector<std::string> PreviewPlanner::quickLookTypes(const ContentTypes& types) {
    std::vector<std::string> list;
    for (Named n : {Named::image, Named::pdf, Named::movie, Named::audio, Named::rtf, Named::html, Named::presentation,
                    Named::spreadsheet, Named::epub})
        if (auto t = types.named(n)) list.push_back(std::move(*t));
    for (const char* id : {"org.openxmlformats.openxml", "com.microsoft.word.doc", "com.microsoft.excel.xls",
                           "com.microsoft.powerpoint.ppt", "com.apple.iwork.pages.pages",
                           "com.apple.iwork.pages.sffpages", "com.apple.iwork.numbers.numbers",
                           "com.apple.iwork.numbers.sffnumbers", "com.apple.iwork.keynote.key",
                           "com.apple.iwork.keynote.sffkey"})
        if (auto t = types.type(id)) list.push_back(std::move(*t));
    return list;
}

bool PreviewPlanner::isTextual(const std::string& type, const ContentTypes& types) {
    return types.conforms(type, Named::text) || types.conforms(type, Named::xml);
}

bool PreviewPlanner::isDelimited(const std::string& type, const ContentTypes& types) {
    return types.conforms(type, Named::commaSeparatedText) || types.conforms(type, Named::tabSeparatedText);
}

std::expected<std::vector<std::uint8_t>, AnyError> PreviewPlanner::probeWindow(const FSPath& path, FileSystem& fs,
                                                                               std::int64_t probeBytes) {
    const auto context = filekitcore::TaskContext::current();
    std::vector<std::uint8_t> bytes;
    {
        auto stream = fs.readContents(path);
        while (true) {
            auto chunk = stream.next(context.stopToken());
            if (!chunk) return std::unexpected(chunk.error());
            if (!*chunk) break;
            bytes.insert(bytes.end(), (*chunk)->begin(), (*chunk)->end());
            if (static_cast<std::int64_t>(bytes.size()) >= probeBytes) break;
        }
    }  // the rest of the stream is dropped here
    if (context.stopRequested()) return std::unexpected(AnyError(CancellationError{}));
    return bytes;
}

std::expected<PreviewPlan, AnyError> PreviewPlanner::plan(const PreviewSubject& subject, FileSystem& fs,
                                                          std::int64_t probeBytes, const Materialize* materialize,
                                                          const ContentTypes& types) {
    if (materialize != nullptr && !*materialize) materialize = nullptr;
    // 1. The parent row names no entry.
    if (subject.kind == EntryKind::parent) return noPreview(NoPreviewReason::NoEntry{});
    const FSPath& readPath = subject.readPath();
    // 2. Off the local disk without a copy provider. A folder inside an archive is still counted:
    // the archive lists from its index.
    const bool archiveFolder = readPath.isArchive() && subject.kind == EntryKind::directory;
    if (!onLocalDisk(readPath) && materialize == nullptr && !archiveFolder)
        return noPreview(NoPreviewReason::Remote{});
    // 3. Links plan with the kind of what they finally name.
    EntryKind kind = subject.kind;
    if (kind == EntryKind::symlink) {
        auto resolved = fs.resolvedKind(readPath);
        if (!resolved) {
            const auto code = resolved.error().errnoValue();
            if (code == ENOENT) return noPreview(NoPreviewReason::LinkTargetMissing{});
            if (code == ELOOP) return noPreview(NoPreviewReason::LinkLoop{});
            return unreadable(resolved.error());
        }
        switch (*resolved) {
            case FileKind::file: kind = EntryKind::file; break;
            case FileKind::directory: kind = EntryKind::directory; break;
            case FileKind::symlink: kind = EntryKind::symlink; break;
            case FileKind::other: kind = EntryKind::special; break;
        }
    }
    // 4. Folders: counted on the local disk and in archives; a server folder has no preview.
    if (kind == EntryKind::directory) {
        if (!onLocalDisk(readPath) && !readPath.isArchive()) return noPreview(NoPreviewReason::Remote{});
        return PreviewPlan{countFolder(subject, fs)};
    }
    // 5. Special files are named from their mode and never opened.
    if (kind == EntryKind::special) return noPreview(NoPreviewReason::Special{specialToken(fs.stat(readPath))});
    // 6. Text types that are no image: by the probe.
    if (subject.utType) {
        const std::string& type = *subject.utType;
        if (conformsToAny(type, textTypes(types), types) && !types.conforms(type, Named::image))
            return probedPlan(subject, fs, probeBytes, materialize);
        // 7. Platform viewers, with a whole copy within the limit for server files.
        if (conformsToAny(type, quickLookTypes(types), types)) {
            auto located = locate(subject, fs, materialize, RemoteCopyNeed::whole(PreviewLimits::maxPDFBytes));
            if (!located) return std::unexpected(located.error());
            if (auto* plan = std::get_if<PreviewPlan>(&*located)) return *plan;
            return PreviewPlan{PreviewPlan::QuickLook{std::get<std::string>(std::move(*located))}};
        }
    }
    // 8. Everything else is probed.
    return probedPlan(subject, fs, probeBytes, materialize);
}

}  // namespace zorvik::preview
