#include "Commands/RemoteView/ViewCopyOpening.h"

#include "Commands/CommandServices.h"
#include "Commands/RemoteView/ArchiveViewFetch.h"

namespace zorvik::commands {

void ViewCopyOpening::fetchWhole(const std::vector<filekitcore::FSPath>& files,
                                 std::function<void(std::optional<std::vector<std::string>>)> done) {
    RemoteViewFetch::fetchWhole(env_, files, std::move(done));
}

void ViewCopyOpening::openServerCopy(const filekitcore::FSPath& file) {
    RemoteViewFetch::fetchWhole(env_, {file}, [env = env_](std::optional<std::vector<std::string>> copies) {
        auto store = env.store.lock();
        if (!store || !copies || copies->empty()) return;
        if (auto opener = store->services().opener) opener->open(filekitcore::FSPath::local(copies->front()), [](bool) {});
    });
}

void ViewCopyOpening::openInDefaultApp(const filekitcore::FSPath& insideArchive) {
    ArchiveViewFetch::openInDefaultApp(insideArchive, env_);
}

}  // namespace zorvik::commands
