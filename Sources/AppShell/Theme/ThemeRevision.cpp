#include "AppShell/Theme/ThemeRevision.h"

namespace zorvik::appshell {

ThemeRevision& ThemeRevision::shared() {
    static ThemeRevision instance;
    return instance;
}

void ThemeRevision::setValue(std::int64_t value) {
    if (value == value_) return;
    value_ = value;
    changes_.notify();
}

filekitcore::Subscription ThemeRevision::observe(std::function<void()> handler) {
    return changes_.subscribe([handler = std::move(handler)] { handler(); });
}

}  // namespace zorvik::appshell
