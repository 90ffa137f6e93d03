#pragma once
// The window's answer to the compare session's questions: the start of a comparison through the
// compare start sheet, a synchronisation through the sync preview sheet, both shown by the sheet
// presenter and answered unchanged. Main thread only.

#include "AppShell/Sheets/CompareStartSheetModel.h"
#include "Commands/Compare/ComparePrompting.h"

#include <memory>

namespace zorvik::appshell {

class SheetPresenter;

class ComparePrompter final : public commands::ComparePrompting {
public:
    ComparePrompter(std::shared_ptr<SheetPresenter> presenter, CompareStartRequest::ServerName serverName);

    void askStart(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                  const commands::CompareOptions& defaults, bool remoteInvolved, StartAnswer answer) override;
    void askStart(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                  const commands::CompareOptions& defaults, bool remoteInvolved, bool readsWholeArchive,
                  StartAnswer answer) override;
    void confirmSync(const commands::SyncPreview& preview, std::function<void(bool)> answer) override;

private:
    std::shared_ptr<SheetPresenter> presenter_;
    CompareStartRequest::ServerName serverName_;
};

}  // namespace zorvik::appshell
