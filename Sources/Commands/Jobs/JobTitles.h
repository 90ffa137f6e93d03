#pragma once
// The title, touched folders and read paths of a submitted job, and the count texts shared with
// other places. Pure functions of the operation runner.

#include "FileKitCore/Paths/FSPath.h"
#include "FileOps/Planning/OperationPlan.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zorvik::commands::OperationRunner {

// How many rows a plan has and how many of them count as folders.
struct RowBreakdown {
    std::int64_t rowCount = 0;
    std::int64_t folderCount = 0;
    bool operator==(const RowBreakdown&) const = default;
};

// The last component; for a path without components its POSIX text (the root reads "/").
std::string displayName(const filekitcore::FSPath& folder);

// None for a rename and for a plan with exactly `selected` rows. A move counts the folders it
// creates; every other kind the rows whose source is a folder.
std::optional<RowBreakdown> rowBreakdown(const fileops::OperationPlan& plan, std::int64_t selected,
                                         fileops::OperationKind kind);
// "12 Einträge (Ordner: 2, Dateien: 10)".
std::string entryCount(const RowBreakdown& rows);
// "1 Objekt", "3 Objekte".
std::string objectCount(std::int64_t count);
// "Kopieren: 3 Objekte → Downloads" and the like.
std::string title(fileops::OperationKind kind, std::int64_t count, const filekitcore::FSPath& targetParent,
                  std::int64_t affectedFolderCount, const std::optional<RowBreakdown>& rows);

// The target folder, then for every kind but copy the sources' folders; each once, first seen first.
std::vector<filekitcore::FSPath> touchedFolders(fileops::OperationKind kind,
                                                const std::vector<filekitcore::FSPath>& sources,
                                                const filekitcore::FSPath& targetParent);
// The sources without repeats, first seen first.
std::vector<filekitcore::FSPath> readPaths(const std::vector<filekitcore::FSPath>& sources);

}  // namespace zorvik::commands::OperationRunner
