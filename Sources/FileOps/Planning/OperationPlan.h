#pragma once
// The plan of one file operation: its kind and its rows, each naming a source, the path
// it gets at the target and the action the execution engine carries out for it.
//
// Only what the undo planner reads is here so far; the rest of the plan (the walked
// source entries, the preflight report, open conflicts, the action payloads of skipped
// and waiting rows) comes with planning.

#include "FileKitCore/Paths/FSPath.h"
#include "FileKitCore/Operations/Writing.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace zorvik::fileops {

using filekitcore::CommitMode;

enum class OperationKind : std::uint8_t {
    copy,     // copy the sources into a target folder
    move,     // move the sources into a target folder
    trash,    // move the sources to the trash of their volume
    delete_,  // delete the sources permanently (`delete` is reserved in C++)
    rename,   // rename entries where they are
};

// What one row does.
struct PlannedAction {
    enum class Form : std::uint8_t {
        makeDirectory,
        copyFile,
        copySymlink,
        move,
        trashItem,
        removeSourceFile,
        removeSourceDirectory,
        skip,
        needsAttention,
        renameEntry,
    };

    Form form;
    std::optional<CommitMode> mode;  // set for `copyFile` and `move` only

    static PlannedAction copyFile(CommitMode m) { return {Form::copyFile, m}; }
    static PlannedAction move(CommitMode m) { return {Form::move, m}; }
    // An action whose form carries no commit mode.
    static PlannedAction other(Form f) { return {f, std::nullopt}; }

    bool operator==(const PlannedAction&) const = default;
};

struct PlannedEntry {
    filekitcore::FSPath source;  // the source entry's path
    filekitcore::FSPath target;  // where the entry goes (the source itself for trash and delete)
    PlannedAction action;

    bool operator==(const PlannedEntry&) const = default;
};

struct OperationPlan {
    std::vector<PlannedEntry> entries;  // in plan order
    OperationKind operation;
};

}  // namespace zorvik::fileops
