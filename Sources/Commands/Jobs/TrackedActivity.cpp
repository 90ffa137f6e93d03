#include "Commands/Jobs/TrackedActivity.h"

#include "Commands/Localization.h"
#include "FileKitCore/HashCombine.h"

#include <algorithm>

namespace zorvik::commands {

std::string TrackedActivity::stateText() const {
    switch (state) {
        case State::running: return localized("läuft");
        case State::completed: return localized("fertig");
        case State::cancelled: return localized("abgebrochen");
        case State::failed: break;
    }
    return localized("abgebrochen (Fehler)");
}

JobAccepted JobAccepted::make(JobAcceptedKind kind, std::int64_t count, PaneSide side,
                              std::optional<filekitcore::FSPath> originPath, bool originIsFolder) {
    return JobAccepted{kind, std::max<std::int64_t>(count, 1), side, std::move(originPath), originIsFolder};
}

}  // namespace zorvik::commands

std::size_t std::hash<zorvik::commands::TrackedActivity>::operator()(
    const zorvik::commands::TrackedActivity& activity) const noexcept {
    using zorvik::filekitcore::hashCombine;
    using zorvik::filekitcore::hashField;
    std::size_t h = 0;
    hashField(h, activity.id);
    hashField(h, activity.title);
    hashField(h, activity.detail);
    hashCombine(h, static_cast<std::size_t>(activity.state));
    hashField(h, activity.startedAt.time_since_epoch().count());
    hashCombine(h, activity.finishedAt ? std::hash<std::int64_t>{}(activity.finishedAt->time_since_epoch().count()) + 1
                                       : 0);
    return h;
}
