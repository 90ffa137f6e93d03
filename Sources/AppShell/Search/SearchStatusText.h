#pragma once
// The search window's status line: the texts for the store's state, its counts and losses.
// Pure functions; no widget.

#include "Commands/Search/SearchWindowStore.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::appshell::SearchStatusText {

// The whole line for the store's state; `root` is the root of the run whose hits are shown.
std::string text(const commands::SearchWindowStore::State& state, const std::optional<search::SearchProgress>& progress,
                 std::int64_t hits, const filekitcore::FSPath& root);

// "/" for an absolute path, then the components joined by "/"; no endpoint.
std::string pathText(const filekitcore::FSPath& path);
// The non-empty parts joined with " · ".
std::string join(const std::vector<std::string>& parts);
// Folders, entries and the current folder of a run; empty without progress.
std::string running(const std::optional<search::SearchProgress>& progress);
// The non-zero losses of a finished run in their fixed order, joined with ", ".
std::string losses(const search::SearchSummary& summary);

std::string hitCount(std::int64_t n, const filekitcore::FSPath& root);
std::string folderCount(std::int64_t n);
std::string entryCount(std::int64_t n);
std::string unreadableFolderCount(std::int64_t n);
std::string crossedDeviceFolderCount(std::int64_t n);
std::string datalessFolderCount(std::int64_t n);
std::string cloudProviderFolderCount(std::int64_t n);
std::string timedOutFolderCount(std::int64_t n);
std::string skippedEntryCount(std::int64_t n);
std::string skippedContentCount(std::int64_t n);
std::string timedOutContentCount(std::int64_t n);
std::string suspendedContentCount(std::int64_t n);

}  // namespace zorvik::appshell::SearchStatusText
