#include "Commands/Jobs/JobTitles.h"

#include "Commands/GermanFormat.h"
#include "Commands/Localization.h"

#include <algorithm>
#include <unordered_set>

namespace zorvik::commands::OperationRunner {

using filekitcore::FSPath;
using fileops::OperationKind;

std::string displayName(const FSPath& folder) {
    if (auto last = folder.lastComponent()) return *last;
    return folder.posix();
}

std::optional<RowBreakdown> rowBreakdown(const fileops::OperationPlan& plan, std::int64_t selected,
                                         OperationKind kind) {
    if (kind == OperationKind::rename) return std::nullopt;
    const auto rows = static_cast<std::int64_t>(plan.entries.size());
    if (rows == selected) return std::nullopt;
    RowBreakdown breakdown{rows, 0};
    for (const auto& entry : plan.entries) {
        const bool folder = kind == OperationKind::move
                                ? entry.action.form() == fileops::PlannedAction::Form::makeDirectory
                                : entry.source.item.kind == filekitcore::FileKind::directory;
        if (folder) ++breakdown.folderCount;
    }
    return breakdown;
}

std::string entryCount(const RowBreakdown& rows) {
    const std::string count = localized({"%lld Einträge", {GermanFormat::number(rows.rowCount)}});
    const std::string split = localized({"Ordner: %lld, Dateien: %lld",
                                         {GermanFormat::number(rows.folderCount),
                                          GermanFormat::number(rows.rowCount - rows.folderCount)}});
    return localized({"%@ (%@)", {count, split}});
}

std::string objectCount(std::int64_t count) { return GermanFormat::objects(count); }

std::string title(OperationKind kind, std::int64_t count, const FSPath& targetParent,
                  std::int64_t affectedFolderCount, const std::optional<RowBreakdown>& rows) {
    const std::string name = displayName(targetParent);
    const std::string counted = rows ? entryCount(*rows) : objectCount(count);
    switch (kind) {
        case OperationKind::copy: return localized({"Kopieren: %@ → %@", {counted, name}});
        case OperationKind::move: return localized({"Verschieben: %@ → %@", {counted, name}});
        case OperationKind::trash: return localized({"In den Papierkorb: %@ aus %@", {counted, name}});
        case OperationKind::delete_: return localized({"Löschen: %@ aus %@", {counted, name}});
        case OperationKind::rename:
            if (affectedFolderCount < 2) return localized({"Mehrfach-Umbenennen: %@ in %@", {counted, name}});
            return localized(
                {"Mehrfach-Umbenennen: %@ in %lld Ordnern", {counted, std::to_string(affectedFolderCount)}});
    }
    return counted;
}

namespace {
// A list without repeats in the order of first appearance; the set keeps a selection of many
// thousand entries linear.
struct FirstSeen {
    std::vector<FSPath> list;
    std::unordered_set<FSPath> seen;

    void add(const FSPath& path) {
        if (seen.insert(path).second) list.push_back(path);
    }
};
}  // namespace

std::vector<FSPath> touchedFolders(OperationKind kind, const std::vector<FSPath>& sources, const FSPath& targetParent) {
    FirstSeen folders;
    folders.add(targetParent);
    if (kind == OperationKind::copy) return std::move(folders.list);
    for (const auto& source : sources) {
        if (auto parent = source.parent()) folders.add(*parent);
    }
    return std::move(folders.list);
}

std::vector<FSPath> readPaths(const std::vector<FSPath>& sources) {
    FirstSeen paths;
    for (const auto& source : sources) paths.add(source);
    return std::move(paths.list);
}

}  // namespace zorvik::commands::OperationRunner
