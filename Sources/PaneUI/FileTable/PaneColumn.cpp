#include "PaneUI/FileTable/PaneColumn.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <tuple>
#include <utility>

namespace zorvik::paneui {

namespace PaneColumns {

std::string_view identifier(PaneColumn column) {
    switch (column) {
        case PaneColumn::mark: return "mark";
        case PaneColumn::name: return "name";
        case PaneColumn::kind: return "kind";
        case PaneColumn::ext: return "ext";
        case PaneColumn::size: return "size";
        case PaneColumn::date: return "date";
        case PaneColumn::path: return "path";
    }
    return {};
}

std::optional<PaneColumn> fromIdentifier(std::string_view text) {
    for (PaneColumn column : allPaneColumns) {
        if (identifier(column) == text) return column;
    }
    return std::nullopt;
}

QString title(PaneColumn column) {
    switch (column) {
        case PaneColumn::mark: return {};
        case PaneColumn::name: return QStringLiteral("Name");
        case PaneColumn::kind: return QStringLiteral("Typ");
        case PaneColumn::ext: return QStringLiteral("Erw");
        case PaneColumn::size: return QStringLiteral("Größe");
        case PaneColumn::date: return QStringLiteral("Geändert");
        case PaneColumn::path: return QStringLiteral("Pfad");
    }
    return {};
}

QString headerHint(PaneColumn column) {
    switch (column) {
        case PaneColumn::mark: return QStringLiteral("Markiert");
        case PaneColumn::name: return QStringLiteral("Name — Klick sortiert");
        case PaneColumn::kind: return QStringLiteral("Typ — Klick sortiert");
        case PaneColumn::ext: return QStringLiteral("Erweiterung — Klick sortiert");
        case PaneColumn::size: return QStringLiteral("Größe — Klick sortiert");
        case PaneColumn::date: return QStringLiteral("Änderungsdatum — Klick sortiert");
        case PaneColumn::path: return QStringLiteral("Pfad des Treffers, relativ zur Suchwurzel");
    }
    return {};
}

std::optional<commands::SortKey> sortKey(PaneColumn column) {
    using commands::SortKey;
    switch (column) {
        case PaneColumn::mark: return std::nullopt;
        case PaneColumn::name: return SortKey::name;
        case PaneColumn::kind: return SortKey::kind;
        case PaneColumn::ext: return SortKey::ext;
        case PaneColumn::size: return SortKey::size;
        case PaneColumn::date: return SortKey::date;
        case PaneColumn::path: return SortKey::path;
    }
    return std::nullopt;
}

double defaultWidth(PaneColumn column) {
    static constexpr std::array<double, 7> widths{16, 200, 110, 60, 82, 116, 104};
    return widths[static_cast<std::size_t>(column)];
}

double minimumWidth(PaneColumn column) {
    static constexpr std::array<double, 7> widths{16, 120, 60, 40, 60, 90, 104};
    return widths[static_cast<std::size_t>(column)];
}

bool resizesAutomatically(PaneColumn column, bool virtualLayout) {
    switch (column) {
        case PaneColumn::mark:
        case PaneColumn::ext:
        case PaneColumn::size: return false;
        case PaneColumn::path: return true;
        case PaneColumn::name:
        case PaneColumn::kind:
        case PaneColumn::date: return !virtualLayout;
    }
    return false;
}

const std::vector<PaneColumn>& order() {
    static const std::vector<PaneColumn> list{PaneColumn::mark, PaneColumn::name, PaneColumn::path, PaneColumn::kind,
                                              PaneColumn::ext,  PaneColumn::size, PaneColumn::date};
    return list;
}

std::vector<PaneColumn> columns(bool isVirtual) {
    std::vector<PaneColumn> list = order();
    if (!isVirtual) std::erase(list, PaneColumn::path);
    return list;
}

}  // namespace PaneColumns

namespace {

constexpr double nameFloor = 40;

double total(const std::vector<double>& values) {
    double sum = 0;
    for (double value : values) sum += value;
    return sum;
}

// The widths of the shown columns in `room`; the name may fall below its minimum only when
// `lastResort` is set. Answers the widths (0 for columns not shown) and how much room is missing.
std::pair<std::vector<double>, double> fitShown(const std::vector<ColumnRoom>& columns, const std::vector<bool>& shown,
                                                double room, bool lastResort) {
    std::vector<double> widths(columns.size(), 0);
    std::vector<std::size_t> flexible;
    std::vector<std::size_t> fixed;
    std::optional<std::size_t> name;
    double fixedWishes = 0;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (!shown[i]) continue;
        if (columns[i].flexible) {
            flexible.push_back(i);
            if (columns[i].column == PaneColumn::name) name = i;
        } else {
            fixed.push_back(i);
            widths[i] = columns[i].wish;
            fixedWishes += columns[i].wish;
        }
    }
    const auto wishesOf = [&](const std::vector<std::size_t>& which) {
        std::vector<double> values;
        for (std::size_t i : which) values.push_back(columns[i].wish);
        return values;
    };
    const auto minimumsOf = [&](const std::vector<std::size_t>& which) {
        std::vector<double> values;
        for (std::size_t i : which) values.push_back(columns[i].minimum);
        return values;
    };
    const double flexRoom = room - fixedWishes;
    // Room to spare: everyone flexible shares it as before.
    if (total(wishesOf(flexible)) <= flexRoom) {
        const auto shared = sharedWidths(wishesOf(flexible), minimumsOf(flexible), flexRoom);
        for (std::size_t k = 0; k < flexible.size(); ++k) widths[flexible[k]] = shared[k];
        return {widths, 0};
    }
    // Short of room: the others give way before the name.
    std::vector<std::size_t> others;
    for (std::size_t i : flexible) {
        if (!name || i != *name) others.push_back(i);
    }
    const double nameWish = name ? columns[*name].wish : 0;
    const double nameMinimum = name ? columns[*name].minimum : 0;
    double othersRoom = flexRoom - nameWish;
    if (total(minimumsOf(others)) <= othersRoom) {
        const auto shared = sharedWidths(wishesOf(others), minimumsOf(others), othersRoom);
        for (std::size_t k = 0; k < others.size(); ++k) widths[others[k]] = shared[k];
        if (name) widths[*name] = std::floor(flexRoom - total(shared) + 1e-6);
        return {widths, 0};
    }
    for (std::size_t i : others) widths[i] = columns[i].minimum;
    const double othersMinimum = total(minimumsOf(others));
    double nameWidth = std::floor(flexRoom - othersMinimum + 1e-6);
    if (!name || nameWidth >= nameMinimum) {
        if (name) widths[*name] = nameWidth;
        return {widths, 0};
    }
    // The fixed columns give way down to their minimums, the last one first.
    if (name) widths[*name] = nameMinimum;
    double missing = nameMinimum - nameWidth;
    for (auto it = fixed.rbegin(); it != fixed.rend() && missing > 0; ++it) {
        const double give = std::min(missing, columns[*it].wish - columns[*it].minimum);
        if (give <= 0) continue;
        widths[*it] -= give;
        missing -= give;
    }
    if (missing > 0 && lastResort && name) {
        const double give = std::min(missing, std::max(0.0, nameMinimum - nameFloor));
        widths[*name] -= give;
        missing -= give;
    }
    return {widths, std::max(0.0, missing)};
}

}  // namespace

FittedColumns fitColumnsToRoom(const std::vector<ColumnRoom>& columns, double room) {
    std::vector<bool> shown(columns.size(), true);
    auto [widths, missing] = fitShown(columns, shown, room, false);
    for (PaneColumn leaving : {PaneColumn::kind, PaneColumn::ext}) {
        if (missing <= 0) break;
        for (std::size_t i = 0; i < columns.size(); ++i) {
            if (columns[i].column == leaving) shown[i] = false;
        }
        std::tie(widths, missing) = fitShown(columns, shown, room, false);
    }
    if (missing > 0) std::tie(widths, missing) = fitShown(columns, shown, room, true);
    return {widths, shown};
}

std::vector<double> sharedWidths(const std::vector<double>& wishes, const std::vector<double>& minimums, double room) {
    std::vector<double> result = wishes;
    if (wishes.empty()) return result;
    std::vector<std::size_t> active(wishes.size());
    std::iota(active.begin(), active.end(), std::size_t{0});
    auto minimum = [&](std::size_t i) { return i < minimums.size() ? minimums[i] : 0.0; };
    double share = 0;
    while (true) {
        double wished = 0;
        for (std::size_t i : active) wished += wishes[i];
        share = (room - wished) / static_cast<double>(active.size());
        std::vector<std::size_t> pinned;
        for (std::size_t i : active) {
            if (minimum(i) > wishes[i] + share) pinned.push_back(i);
        }
        if (pinned.empty()) break;
        for (std::size_t i : pinned) {
            result[i] = minimum(i);
            room -= minimum(i);
        }
        std::erase_if(active, [&](std::size_t i) { return std::ranges::find(pinned, i) != pinned.end(); });
        if (active.empty()) return result;
    }
    double used = 0;
    for (std::size_t i : active) {
        result[i] = std::floor(wishes[i] + share + 0.000001);
        used += result[i];
    }
    double leftover = room - used;
    for (std::size_t i : active) {
        if (leftover < 0.999999) break;
        result[i] += 1;
        leftover -= 1;
    }
    return result;
}

}  // namespace zorvik::paneui
