#include "Commands/UndoFeedbackText.h"

#include "Commands/Localization.h"

namespace zorvik::commands {

using filekitcore::FSPath;

namespace {

// The last component; a path without one is shown whole.
std::string nameOf(const FSPath& path) {
    if (auto last = path.lastComponent()) return *last;
    return path.posix();
}

// The name of the parent; a path without a parent is shown whole.
std::string folderNameOf(const FSPath& path) {
    if (auto parent = path.parent()) return nameOf(*parent);
    return path.posix();
}

std::string others(std::size_t count) { return std::to_string(count - 1); }

std::string joined(const std::vector<std::string>& pieces) {
    std::string out;
    for (const auto& piece : pieces) {
        if (!out.empty()) out += ' ';
        out += piece;
    }
    return out;
}

}  // namespace

std::optional<std::string> UndoFeedbackText::kept(std::span<const FSPath> paths) {
    if (paths.empty()) return std::nullopt;
    const std::string x = nameOf(paths.front());
    if (paths.size() == 1) return localized(LocalizationValue("„%@“ wurde seither geändert und bleibt liegen.", {x}));
    return localized(LocalizationValue("„%@“ und %lld weitere wurden seither geändert und bleiben liegen.",
                                       {x, others(paths.size())}));
}

std::optional<std::string> UndoFeedbackText::trashFailed(std::span<const FSPath> paths) {
    if (paths.empty()) return std::nullopt;
    const std::string x = nameOf(paths.front());
    if (paths.size() == 1)
        return localized(
            LocalizationValue("„%@“ konnte nicht in den Papierkorb gelegt werden und bleibt liegen.", {x}));
    return localized(
        LocalizationValue("„%@“ und %lld weitere konnten nicht in den Papierkorb gelegt werden und bleiben liegen.",
                          {x, others(paths.size())}));
}

std::optional<std::string> UndoFeedbackText::setAside(std::span<const UndoPreviousVersion> entries) {
    if (entries.empty()) return std::nullopt;
    const std::string p = nameOf(entries.front().path);
    if (entries.size() == 1) return localized(LocalizationValue("Die vorherige Fassung liegt als „%@“ daneben.", {p}));
    return localized(LocalizationValue("Die vorherigen Fassungen liegen daneben: „%@“ und %lld weitere.",
                                       {p, others(entries.size())}));
}

std::optional<std::string> UndoFeedbackText::changedAside(std::span<const UndoPreviousVersion> entries) {
    if (entries.empty()) return std::nullopt;
    std::vector<std::string> sentences;
    for (const auto& entry : entries)
        sentences.push_back(localized(LocalizationValue("„%@“ liegt jetzt sichtbar als „%@“ daneben.",
                                                        {nameOf(entry.target), nameOf(entry.path)})));
    return joined(sentences);
}

std::optional<std::string> UndoFeedbackText::hidden(std::span<const UndoPreviousVersion> entries) {
    if (entries.empty()) return std::nullopt;
    const auto& first = entries.front();
    const std::string t = nameOf(first.target), p = nameOf(first.path), f = folderNameOf(first.path);
    if (entries.size() == 1)
        return localized(LocalizationValue(
            "Die vorherige Fassung von „%@“ liegt noch versteckt als „%@“ im Ordner „%@“.", {t, p, f}));
    return localized(LocalizationValue("Die vorherigen Fassungen von „%@“ und %lld weiteren liegen noch versteckt, "
                                       "darunter „%@“ im Ordner „%@“.",
                                       {t, others(entries.size()), p, f}));
}

std::optional<std::string> UndoFeedbackText::stranded(std::span<const UndoPreviousVersion> entries) {
    if (entries.empty()) return std::nullopt;
    const auto& first = entries.front();
    const std::string t = nameOf(first.target), p = nameOf(first.path), f = folderNameOf(first.path);
    if (entries.size() == 1)
        return localized(LocalizationValue("„%@“ liegt unter dem Zwischennamen „%@“ im Ordner „%@“.", {t, p, f}));
    return localized(LocalizationValue("„%@“ und %lld weitere liegen unter Zwischennamen, darunter „%@“ im Ordner „%@“.",
                                       {t, others(entries.size()), p, f}));
}

std::vector<std::string> UndoFeedbackText::hiddenCopySheetLines(std::span<const UndoPreviousVersion> entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries)
        lines.push_back(localized(
            LocalizationValue("Die zurückgenommene Kopie von „%@“ liegt noch versteckt als „%@“ im Ordner „%@“.",
                              {nameOf(entry.target), nameOf(entry.path), folderNameOf(entry.path)})));
    return lines;
}

std::vector<std::string> UndoFeedbackText::hiddenSheetLines(std::span<const UndoPreviousVersion> entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries) lines.push_back(*hidden(std::span(&entry, 1)));
    return lines;
}

std::vector<std::string> UndoFeedbackText::strandedSheetLines(std::span<const UndoPreviousVersion> entries) {
    std::vector<std::string> lines;
    for (const auto& entry : entries) lines.push_back(*stranded(std::span(&entry, 1)));
    return lines;
}

std::optional<std::string> UndoFeedbackText::notes(const UndoLeftovers& outcome) {
    std::vector<std::string> pieces;
    auto add = [&](std::optional<std::string> piece) {
        if (piece) pieces.push_back(std::move(*piece));
    };
    add(kept(outcome.kept));
    add(setAside(outcome.setAside));
    add(changedAside(outcome.changedAside));
    add(hidden(outcome.hidden));
    if (!outcome.hiddenCopies.empty()) add(joined(hiddenCopySheetLines(outcome.hiddenCopies)));
    add(stranded(outcome.stranded));
    add(trashFailed(outcome.trashFailed));
    if (pieces.empty()) return std::nullopt;
    return joined(pieces);
}

std::string UndoFeedbackText::success(std::string_view title, std::int64_t count) {
    auto cut = title.find(": ");
    const std::string head(cut == std::string_view::npos ? title : title.substr(0, cut));
    if (count == 1) return localized(LocalizationValue("Rückgängig: %@, 1 Eintrag", {head}));
    return localized(LocalizationValue("Rückgängig: %@, %lld Einträge", {head, std::to_string(count)}));
}

std::string UndoFeedbackText::failure(std::string_view reason) {
    return localized(LocalizationValue("Rückgängig gescheitert: %@", {std::string(reason)}));
}

}  // namespace zorvik::commands
