#include "AppShell/Sheets/CompareStartSheetModel.h"

#include "AppShell/Sheets/NameSheetModel.h"
#include "AppShell/Sheets/SheetAnswer.h"
#include "Commands/Localization.h"

#include <charconv>
#include <utility>

namespace zorvik::appshell {

CompareStartSheetModel::CompareStartSheetModel(const filekitcore::FSPath& left, const filekitcore::FSPath& right,
                                               const Options& defaults, bool remoteInvolved, bool readsWholeArchive,
                                               const CompareStartRequest::ServerName& serverName)
    : leftText(pathText(left, serverName)),
      rightText(pathText(right, serverName)),
      remoteInvolved(remoteInvolved),
      archiveInvolved(readsWholeArchive),
      recursive_(defaults.recursive),
      depthText_(defaults.maxDepth ? std::to_string(*defaults.maxDepth) : std::string()),
      includeHidden_(defaults.includeHidden),
      checkContent_(defaults.checkContent),
      direction_(defaults.direction) {}

template <class T>
void CompareStartSheetModel::assign(T& field, T value) {
    if (field == value) return;
    field = std::move(value);
    changes_.notify();
}

void CompareStartSheetModel::setRecursive(bool on) { assign(recursive_, on); }
void CompareStartSheetModel::setDepthText(std::string text) { assign(depthText_, std::move(text)); }
void CompareStartSheetModel::setIncludeHidden(bool on) { assign(includeHidden_, on); }
void CompareStartSheetModel::setCheckContent(bool on) { assign(checkContent_, on); }
void CompareStartSheetModel::setDirection(Direction direction) { assign(direction_, direction); }

filekitcore::Subscription CompareStartSheetModel::observe(std::function<void()> handler) {
    return changes_.subscribe(std::move(handler));
}

bool CompareStartSheetModel::isValid() const { return !recursive_ || parseDepth(depthText_).valid; }

CompareStartSheetModel::Options CompareStartSheetModel::options() const {
    return {.recursive = recursive_,
            .maxDepth = recursive_ ? parseDepth(depthText_).limit : std::nullopt,
            .includeHidden = includeHidden_,
            .checkContent = checkContent_,
            .direction = direction_};
}

std::string CompareStartSheetModel::serverHint() {
    return commands::localized("Für den Inhaltsvergleich lädt Zorvik jede fragliche Datei vom Server. Das kann lange dauern.");
}

std::string CompareStartSheetModel::archiveHint() {
    return commands::localized("Für den Inhaltsvergleich liest Zorvik das ganze Archiv. Das kann dauern.");
}

void CompareStartSheetModel::confirm() {
    if (!isValid() || !onFinish) return;
    answerOnce(onFinish, std::optional<Options>(options()));
}

void CompareStartSheetModel::cancel() { answerOnce(onFinish, std::optional<Options>()); }

CompareStartSheetModel::Depth CompareStartSheetModel::parseDepth(std::string_view text) {
    const std::string trimmed = NameSheetModel::trimmed(text);
    if (trimmed.empty()) return {.limit = std::nullopt, .valid = true};
    std::string_view rest = trimmed;
    bool negative = false;
    if (rest.front() == '+' || rest.front() == '-') {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty()) return {};
    for (const char c : rest)
        if (c < '0' || c > '9') return {};
    // A leading minus is read with the digits, so that the smallest 64-bit number still parses.
    const std::string digits = (negative ? "-" : "") + std::string(rest);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return {};
    if (value < 1) return {};
    return {.limit = value, .valid = true};
}

std::string CompareStartSheetModel::pathText(const filekitcore::FSPath& path,
                                             const CompareStartRequest::ServerName& serverName) {
    std::string text = path.posix();
    if (path.isServer() && serverName) {
        if (auto name = serverName(path.endpoint())) return *name + ":" + text;
    }
    return text;
}

}  // namespace zorvik::appshell
