#include "PaneUI/Preview/PreviewStateModel.h"

#include "Commands/Localization.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "Commands/RemoteView/RemoteViewText.h"
#include "Commands/SummaryText.h"

#include <cerrno>
#include <functional>
#include <type_traits>
#include <variant>

namespace zorvik::paneui {

using preview::FolderInfo;
using preview::NoPreviewReason;
using preview::PreviewPlan;
using preview::RemoteCopyFailure;
using Kind = PreviewStateModel::Kind;

namespace {

std::string stateText(const char* german) { return commands::localized(commands::LocalizationValue(german)); }

std::vector<PreviewStateModel::DetailRow> stateFolderRows(const FolderInfo& info, const commands::RowFormatter& formatter) {
    std::vector<PreviewStateModel::DetailRow> out;
    out.push_back({stateText("Einträge"), formatter.count(info.entryCount)});
    if (info.modified) out.push_back({stateText("Geändert"), formatter.date(*info.modified)});
    if (info.volumeName) out.push_back({stateText("Datenträger"), *info.volumeName});
    return out;
}

bool stateTimedOut(const NoPreviewReason& reason) {
    const auto* unreadable = std::get_if<NoPreviewReason::Unreadable>(&reason.value);
    return unreadable && unreadable->errnoValue == ETIMEDOUT;
}

Kind stateKindFor(const NoPreviewReason& reason) {
    if (stateTimedOut(reason)) return Kind::unresponsive;
    return std::visit(
        [](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, NoPreviewReason::Unreadable>) return Kind::unreadable;
            else if constexpr (std::is_same_v<R, NoPreviewReason::Special>) return Kind::special;
            else if constexpr (std::is_same_v<R, NoPreviewReason::RemoteCopy>) return Kind::remoteCopy;
            else if constexpr (std::is_same_v<R, NoPreviewReason::NoEntry>) return Kind::noEntry;
            else if constexpr (std::is_same_v<R, NoPreviewReason::LinkLoop>) return Kind::linkLoop;
            else if constexpr (std::is_same_v<R, NoPreviewReason::LinkTargetMissing>) return Kind::linkTargetMissing;
            else if constexpr (std::is_same_v<R, NoPreviewReason::Remote>) return Kind::remote;
            else if constexpr (std::is_same_v<R, NoPreviewReason::TooLargeForRemotePreview>) return Kind::remoteTooLarge;
            else return Kind::inArchive;
        },
        reason.value);
}

std::string stateTitleFor(Kind kind) {
    switch (kind) {
        case Kind::noEntry: return stateText("Kein Eintrag");
        case Kind::unresponsive: return stateText("Server antwortet nicht");
        case Kind::unreadable:
        case Kind::remoteCopy: return stateText("Nicht lesbar");
        case Kind::special: return stateText("Sonderdatei");
        case Kind::linkLoop: return stateText("Verweis-Schleife");
        case Kind::linkTargetMissing: return stateText("Ziel fehlt");
        default: return stateText("Keine Vorschau");
    }
}

std::string stateRemoteCopyMessage(const NoPreviewReason::RemoteCopy& copy, const commands::RowFormatter& formatter) {
    namespace ViewText = commands::RemoteViewText;
    if (const auto* space = std::get_if<RemoteCopyFailure::NotEnoughSpace>(&copy.failure.value)) {
        return ViewText::notEnoughSpace(copy.name, formatter.byteSize(space->needed), formatter.byteSize(space->free));
    }
    if (std::holds_alternative<RemoteCopyFailure::FileIsChanging>(copy.failure.value)) return ViewText::fileIsChanging();
    return ViewText::linkUnresolvable();
}

std::string stateMessageFor(const NoPreviewReason& reason, Kind kind, const commands::RowFormatter& formatter) {
    switch (kind) {
        case Kind::noEntry: return stateText("Die Elternzeile hat keine Vorschau.");
        case Kind::unresponsive: return {};
        case Kind::unreadable: {
            const auto n = std::get<NoPreviewReason::Unreadable>(reason.value).errnoValue;
            return commands::localized(commands::LocalizationValue(
                "Fehler %lld: %@", {std::to_string(n), commands::SummaryText::errnoSentence(n)}));
        }
        case Kind::special: return stateText("Sockets, FIFOs und Geräte haben keine Vorschau.");
        case Kind::linkLoop: return stateText("Der Verweis führt über mehr als acht Stufen im Kreis.");
        case Kind::linkTargetMissing: return stateText("Der Verweis zeigt auf einen Eintrag, den es nicht gibt.");
        case Kind::remote: return stateText("Für diesen Eintrag auf dem Server gibt es keine Vorschau.");
        case Kind::remoteTooLarge: return stateText("Zu groß für die Vorschau. Mit Eingabe öffnen.");
        case Kind::inArchive: return stateText("Im Archiv mit F3 ansehen");
        case Kind::remoteCopy: return stateRemoteCopyMessage(std::get<NoPreviewReason::RemoteCopy>(reason.value), formatter);
        default: return {};
    }
}

}  // namespace

std::optional<PreviewStateModel> PreviewStateModel::make(const PreviewPlan& plan, const commands::RowFormatter& formatter) {
    if (const auto* info = std::get_if<FolderInfo>(&plan.value)) {
        return PreviewStateModel{Kind::folder, info->name,
                                 stateText(info->countIsIncomplete ? "Anzahl unvollständig" : "Ordner"), stateFolderRows(*info, formatter)};
    }
    if (const auto* reason = std::get_if<NoPreviewReason>(&plan.value)) {
        const Kind k = stateKindFor(*reason);
        return PreviewStateModel{k, stateTitleFor(k), stateMessageFor(*reason, k, formatter), {}};
    }
    return std::nullopt;
}

PreviewStateModel PreviewStateModel::loading() { return {Kind::loading, stateText("Lädt…"), {}, {}}; }

PreviewStateModel PreviewStateModel::empty() { return {Kind::empty, {}, {}, {}}; }

std::string_view PreviewStateModel::symbolName(Kind kind) {
    switch (kind) {
        case Kind::folder: return "folder";
        case Kind::noEntry: return "square.dashed";
        case Kind::unreadable:
        case Kind::remoteCopy: return "exclamationmark.triangle";
        case Kind::special: return "gearshape";
        case Kind::linkLoop: return "arrow.triangle.2.circlepath";
        case Kind::linkTargetMissing: return "questionmark.circle";
        case Kind::remote:
        case Kind::remoteTooLarge: return "network";
        case Kind::inArchive: return "archivebox";
        case Kind::loading: return "hourglass";
        case Kind::empty: return "circle.dashed";
        case Kind::unresponsive: return "network.slash";
    }
    return "circle.dashed";
}

}  // namespace zorvik::paneui

std::size_t std::hash<zorvik::paneui::PreviewStateModel>::operator()(
    const zorvik::paneui::PreviewStateModel& model) const noexcept {
    std::size_t h = std::hash<int>{}(static_cast<int>(model.kind));
    const auto mix = [&h](const std::string& s) { h = h * 1000003u ^ std::hash<std::string>{}(s); };
    mix(model.title);
    mix(model.message);
    for (const auto& row : model.detailRows) {
        mix(row.label);
        mix(row.value);
    }
    return h;
}
