#include "AppShell/Presenter/ComparePrompter.h"

#include "AppShell/Presenter/SheetPresenter.h"

#include <utility>

namespace zorvik::appshell {

ComparePrompter::ComparePrompter(std::shared_ptr<SheetPresenter> presenter, CompareStartRequest::ServerName serverName)
    : presenter_(std::move(presenter)), serverName_(std::move(serverName)) {}

void ComparePrompter::askStart(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                               const commands::CompareOptions& defaults, bool remoteInvolved, StartAnswer answer) {
    askStart(left, right, defaults, remoteInvolved, false, std::move(answer));
}

void ComparePrompter::askStart(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                               const commands::CompareOptions& defaults, bool remoteInvolved, bool readsWholeArchive,
                               StartAnswer answer) {
    presenter_->askCompareStart({.left = left,
                                 .right = right,
                                 .defaults = defaults,
                                 .remoteInvolved = remoteInvolved,
                                 .readsWholeArchive = readsWholeArchive,
                                 .serverName = serverName_},
                                std::move(answer));
}

void ComparePrompter::confirmSync(const commands::SyncPreview& preview, std::function<void(bool)> answer) {
    presenter_->askSyncPreview(preview, std::move(answer));
}

}  // namespace zorvik::appshell
