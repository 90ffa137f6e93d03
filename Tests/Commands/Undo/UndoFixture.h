#pragma once
// Undo over real folders: the engine's fixture (a temp folder, the local backend behind a
// decorator that fails or changes things per call) with a leftover ledger bound as the scope.

#include "Commands/Undo/UndoExecutor.h"
#include "Commands/Undo/UndoRecord.h"
#include "FileOps/Engine/EngineFixture.h"
#include "FileOps/Leftovers/LeftoverEntry.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace zorvik::commands::testing {

using namespace filekitcore;

struct UndoFixture : fileops::testing::EngineFixture {
    fileops::testing::LedgerScope ledger;

    FSPath backupPath(const std::string& name = "Bericht.txt") const { return at(".zorv-undo-" + name + ".tmp"); }

    // A copy over "name": the new content at the name, the old one as a backup recorded in the ledger.
    UndoStep overwritten(const std::string& name = "Bericht.txt") {
        write(name, "neu");
        write(*backupPath(name).lastComponent(), "alt");
        const auto backupItem = local.stat(backupPath(name));
        const auto location = ledger.volumes->key(backupPath(name));
        EXPECT_TRUE(ledger.ledger->record(fileops::LeftoverEntry{fileops::LeftoverKind::undo, *location, name,
                                                                 EntryIdentity::of(*backupItem), ledger.ledger->owner(), false, std::nullopt}));
        return UndoStep::restoreBackup(backupPath(name), at(name), EntryIdentity::of(*local.stat(at(name))), std::nullopt);
    }

    UndoOutcome undo(const UndoStep& step, fileops::PlannedAction::Form form = fileops::PlannedAction::Form::copyFile) {
        UndoRecord record = UndoRecord::single("t", step);
        record.rows[0].form = form;
        return UndoExecutor::perform(record, fs);
    }

    // Calls counted per name; `script` answers the n-th call of a name (1-based) and may act on disk.
    std::map<std::string, int> counted;
    std::function<std::optional<AnyError>(const std::string& call, int number, const FSPath&)> script;
    void scripted() {
        fs.fault = [this](std::string_view call, const FSPath& path) -> std::optional<AnyError> {
            const int number = ++counted[std::string(call)];
            return script ? script(std::string(call), number, path) : std::nullopt;
        };
    }
};

inline AnyError posix(int code, const FSPath& path) { return AnyError(WriteError::posix(code, path)); }

}  // namespace zorvik::commands::testing
