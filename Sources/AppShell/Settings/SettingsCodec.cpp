#include "AppShell/Settings/SettingsCodec.h"

#include <array>

namespace zorvik::appshell::SettingsCodec {

using filekitcore::ConflictKind;
using filekitcore::Verdict;

std::string_view name(ConflictKind kind) { return filekitcore::conflictKindName(kind); }

std::optional<std::string_view> name(const Verdict& verdict) { return verdict.name(); }

std::optional<ConflictKind> kind(std::string_view text) {
    for (const auto candidate : filekitcore::allConflictKinds) {
        if (filekitcore::conflictKindName(candidate) == text) return candidate;
    }
    return std::nullopt;
}

std::optional<Verdict> verdict(std::string_view text) {
    static const std::array<Verdict, 9> stored{Verdict::cancel(),        Verdict::skip(),
                                               Verdict::replace(),       Verdict::merge(),
                                               Verdict::autoRename(),    Verdict::overwriteWhenOlder(),
                                               Verdict::skipIdentical(), Verdict::retry(),
                                               Verdict::replaceInvalidChars()};
    for (const auto& candidate : stored) {
        if (candidate.name() == text) return candidate;
    }
    return std::nullopt;
}

}  // namespace zorvik::appshell::SettingsCodec
