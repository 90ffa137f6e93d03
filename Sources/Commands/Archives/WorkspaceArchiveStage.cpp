// The window's archive stager, created on first need with the question before a large download
// and the report of a failed staging.

#include "Commands/Archives/ArchiveNameText.h"
#include "Commands/Archives/WindowArchiveBook.h"
#include "Commands/Archives/WindowArchiveStage.h"
#include "Commands/Localization.h"
#include "Commands/RemoteView/RemoteViewCache.h"
#include "Commands/SummaryText.h"
#include "Commands/Workspace/WorkspaceStore.h"

namespace zorvik::commands {

std::shared_ptr<ArchiveStage> WorkspaceStore::wireArchiveStage() {
    auto book = std::dynamic_pointer_cast<WindowArchiveBook>(services_.archives);
    if (!book) return services_.archives ? services_.archives->stage() : nullptr;
    if (book->stage()) return book->stage();
    std::weak_ptr<WorkspaceStore> weak = weak_from_this();
    auto stage = WindowArchiveStage::make(
        services_.fileSystem, book->registry(),
        [weak]() -> std::shared_ptr<RemoteViewCache> {
            auto self = weak.lock();
            return self ? self->remoteViewCache() : nullptr;
        },
        *main_, *workers_, *clock_);
    stage->ask = [weak](const ArchiveStageQuestion& question, std::function<void(bool)> answer) {
        auto self = weak.lock();
        if (!self || !self->services_.presenter) return answer(false);
        const auto endpoint = filekitcore::FSEndpoint::sftp(question.connection);
        std::optional<std::string> server = self->serverName ? self->serverName(endpoint) : std::nullopt;
        ConfirmRequest request;
        request.title = localized({"„%@“ ist %@ groß und liegt auf %@. Laden dauert %@ Zum Öffnen herunterladen?",
                                   {displayName(question.name), SummaryText::bytes(question.size),
                                    server.value_or(question.connection.description()),
                                    ArchiveStageText::duration(question.seconds)}});
        request.destructive = false;
        request.proceedTitle = localized("Herunterladen");
        request.showsCancelKey = false;
        self->services_.presenter->confirm(request, std::move(answer));
    };
    stage->report = [weak](const std::string& text) {
        if (auto self = weak.lock()) self->post(TransientStatus{text, true, std::chrono::seconds(6)});
    };
    book->setStage(stage);
    return stage;
}

}  // namespace zorvik::commands
