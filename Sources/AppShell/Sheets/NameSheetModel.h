#pragma once
// The question for one name: of a new folder, a new file, or the new name of an entry. The name
// is checked before it can be confirmed and answered trimmed; a new file's proposal starts with
// its base name selected. Answers once. Main thread only.

#include "Commands/DialogRequests.h"
#include "FileKitCore/Concurrency/Observable.h"
#include "PaneUI/FileTable/RenameEditSession.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvik::appshell {

class NameSheetModel {
public:
    using Purpose = commands::NameRequest::Purpose;

    // Without a purpose: a new folder for an empty proposal, a rename otherwise.
    NameSheetModel(std::string title, std::string initial, std::optional<Purpose> purpose = std::nullopt);
    explicit NameSheetModel(const commands::NameRequest& request);

    const std::string title;
    const std::string initial;
    const Purpose purpose;
    std::function<void(std::optional<std::string>)> onFinish;

    const std::string& name() const { return name_; }
    // Tells observers when the text changes.
    void setName(std::string name);
    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

    // The trimmed name can name an entry (at most 255 UTF-16 units and 255 bytes, no "/" or NUL,
    // not "." or "..") and is not one of the application's own hidden names.
    bool isValid() const { return isValidName(name_); }
    // A new file: the proposal's base name; otherwise the whole proposal (UTF-16 offsets).
    paneui::Utf16Range initialSelection() const;

    // Answers the trimmed name, or none when it is empty.
    void confirm();
    void cancel();

    // White space and line breaks (Unicode White_Space) removed at both ends.
    static std::string trimmed(std::string_view text);
    static bool isValidName(std::string_view text);

private:
    std::string name_;
    filekitcore::Observable<> changes_;
};

}  // namespace zorvik::appshell
