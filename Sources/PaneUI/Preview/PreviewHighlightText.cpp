#include "PaneUI/Preview/PreviewHighlightText.h"

#include "Commands/Localization.h"

#include <type_traits>
#include <variant>

namespace zorvik::paneui::PreviewHighlightText {

using highlighting::HighlightSkip;
using State = PreviewHighlightState;

namespace {

std::string highlightWords(const char* german) { return commands::localized(commands::LocalizationValue(german)); }

}  // namespace

std::vector<std::string> parts(const State& state) {
    if (std::holds_alternative<State::Stopped>(state.value)) return {highlightWords("Hervorhebung abgebrochen.")};
    const auto* skipped = std::get_if<State::Skipped>(&state.value);
    if (!skipped) return {};
    return std::visit(
        [](const auto& reason) -> std::vector<std::string> {
            using R = std::decay_t<decltype(reason)>;
            if constexpr (std::is_same_v<R, HighlightSkip::TooLarge>) {
                return {highlightWords("keine Hervorhebung (über 4 MB)")};
            } else if constexpr (std::is_same_v<R, HighlightSkip::TooSlow>) {
                return {highlightWords("keine Hervorhebung (zu langsam)")};
            } else if constexpr (std::is_same_v<R, HighlightSkip::TooDeep>) {
                return {highlightWords("keine Hervorhebung (zu tief verschachtelt)")};
            } else if constexpr (std::is_same_v<R, HighlightSkip::GrammarError>) {
                std::vector<std::string> out{highlightWords("keine Hervorhebung (Grammatik fehlerhaft)")};
                if (reason.userFile && !reason.userFile->empty()) out.push_back(*reason.userFile);
                return out;
            } else {
                return {};
            }
        },
        skipped->reason.reason);
}

std::string token(const State& state) {
    return std::visit(
        [](const auto& s) -> std::string {
            using S = std::decay_t<decltype(s)>;
            if constexpr (std::is_same_v<S, State::None>) return "none";
            if constexpr (std::is_same_v<S, State::Off>) return "off";
            if constexpr (std::is_same_v<S, State::Running>) return "running";
            if constexpr (std::is_same_v<S, State::Finished>) return "finished";
            if constexpr (std::is_same_v<S, State::Stopped>) return "stopped";
            if constexpr (std::is_same_v<S, State::Skipped>) {
                return std::visit(
                    [](const auto& reason) -> std::string {
                        using R = std::decay_t<decltype(reason)>;
                        if constexpr (std::is_same_v<R, HighlightSkip::GrammarError>) return "skipped:grammarError";
                        if constexpr (std::is_same_v<R, HighlightSkip::NoGrammar>) return "skipped:noGrammar";
                        if constexpr (std::is_same_v<R, HighlightSkip::TooLarge>) return "skipped:tooLarge";
                        if constexpr (std::is_same_v<R, HighlightSkip::TooSlow>) return "skipped:tooSlow";
                        if constexpr (std::is_same_v<R, HighlightSkip::TooDeep>) return "skipped:tooDeep";
                    },
                    s.reason.reason);
            }
        },
        state.value);
}

std::string accessibilityValue(const State& state, std::int64_t blocks, std::int64_t maxBlockMs) {
    return "highlight=" + token(state) + " blocks=" + std::to_string(blocks) + " maxBlockMs=" + std::to_string(maxBlockMs);
}

}  // namespace zorvik::paneui::PreviewHighlightText
