#pragma once
// The question before a synchronisation runs: the texts of what it will do, derived from the
// preview, the open state of the file list, and the answer (true: run). Answers once. Main
// thread only.

#include "Commands/Compare/SyncPreview.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace zorvik::appshell {

class SyncPreviewSheetModel {
public:
    explicit SyncPreviewSheetModel(commands::SyncPreview preview) : preview(std::move(preview)) {}

    const commands::SyncPreview preview;
    std::function<void(bool)> onFinish;

    bool filesExpanded() const { return filesExpanded_; }
    void setFilesExpanded(bool expanded);
    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

    // The lines of the sheet, each none when it is not shown. Counts are plain digits.
    std::optional<std::string> toRightLine() const;
    std::optional<std::string> toLeftLine() const;
    std::string untouchedLine() const;
    // Why rows without a direction stay: they wait for the user's choice (none when there are none).
    std::optional<std::string> untouchedReason() const;
    // The rows that differ but that no sync writes (none when there are none).
    std::optional<std::string> byHandLine() const;
    std::optional<std::string> protectedLine() const;
    std::optional<std::string> replacesNewerLine() const;
    // The server sentence first; else the cannot-undo sentence when a side that replaces files
    // has no undo; else none.
    std::optional<std::string> undoSentence() const;
    std::optional<std::string> throughMacSentence() const;
    std::string nothingIsDeletedLine() const;
    // "Dateien (N)".
    std::string filesTitle() const;
    // The relative path of the file at `index`, its components joined with "/".
    std::string fileLine(std::size_t index) const;
    std::size_t fileCount() const { return preview.files.size(); }

    void confirm();
    void cancel();

private:
    bool filesExpanded_ = false;
    filekitcore::Observable<> changes_;
};

}  // namespace zorvik::appshell
