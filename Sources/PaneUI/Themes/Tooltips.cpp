#include "PaneUI/Themes/Tooltips.h"

#include "PaneUI/Themes/ZorvikStyle.h"

#include <QAction>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QPointer>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

#include <cmath>
#include <map>
#include <unordered_map>

namespace zorvik::paneui::Tooltips {

namespace {

struct TargetEntry {
    std::optional<QString> ordinary;
    std::optional<QString> info;
};

struct Section {
    QString text;
    bool shown = false;
};

// Shows the registered tooltips of header sections.
class HeaderToolTipFilter final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

struct Registry {
    bool enabled = true;
    double delay = 0;
    DelaySink sink = [](std::optional<double> milliseconds) {
        ZorvikStyle::install();
        ZorvikStyle::setToolTipDelay(milliseconds ? std::optional<int>(static_cast<int>(std::lround(*milliseconds)))
                                                  : std::nullopt);
    };
    std::unordered_map<const QObject*, TargetEntry> widgets;
    std::unordered_map<const QObject*, QString> actions;
    std::unordered_map<const QObject*, std::map<int, Section>> headers;
    QObject context;  // owns the destroyed-connections
    HeaderToolTipFilter headerFilter;
};

Registry& registry() {
    static Registry* shared = new Registry;  // lives for the process, like the targets' connections
    return *shared;
}

// Forgets a target when it is destroyed. Called once per target, when it first enters the registry.
void forgetOnDestruction(QObject* target) {
    QObject::connect(target, &QObject::destroyed, &registry().context, [target] {
        auto& r = registry();
        r.widgets.erase(target);
        r.actions.erase(target);
        r.headers.erase(target);
    });
}

// The entry of a target in one of the maps, made (and watched) on first use.
template <class Map>
typename Map::mapped_type& entryOf(Map& map, QObject* target) {
    auto [entry, added] = map.try_emplace(target);
    if (added) forgetOnDestruction(target);
    return entry->second;
}

void apply(QWidget* widget, const QString& text, bool show) {
    widget->setToolTip(show ? toolTipMarkup(text) : QString());
}

void apply(QAction* action, const QString& text, bool show) {
    action->setToolTip(show ? toolTipMarkup(text) : QString());
}

bool HeaderToolTipFilter::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::ToolTip) return false;
    auto* header = qobject_cast<QHeaderView*>(watched->parent());
    if (!header) return false;
    auto sections = registry().headers.find(header);
    if (sections == registry().headers.end()) return false;
    auto* help = static_cast<QHelpEvent*>(event);
    int column = header->logicalIndexAt(help->pos());
    auto section = sections->second.find(column);
    if (section == sections->second.end()) return false;
    if (section->second.shown) {
        QToolTip::showText(help->globalPos(), toolTipMarkup(section->second.text), header->viewport());
    } else {
        QToolTip::hideText();
        event->ignore();
    }
    return true;
}

}  // namespace

bool isEnabled() { return registry().enabled; }
void setEnabled(bool enabled) { registry().enabled = enabled; }

double delay() { return registry().delay; }

void setDelay(double seconds) {
    auto& r = registry();
    double old = r.delay;
    r.delay = seconds;
    if (seconds == old) return;  // a value that is not a number never equals, so it passes on
    if (std::isfinite(seconds) && seconds > 0) r.sink(seconds * 1000);
    else r.sink(std::nullopt);
}

void setDelaySink(DelaySink sink) { registry().sink = std::move(sink); }

void attach(const QString& text, QWidget* widget) {
    if (!widget) return;
    TargetEntry& entry = entryOf(registry().widgets, widget);
    entry.info.reset();
    entry.ordinary = text;
    apply(widget, text, registry().enabled);
}

void attach(const QString& text, QAction* action) {
    if (!action) return;
    entryOf(registry().actions, action) = text;
    apply(action, text, registry().enabled);
}

void attach(const QString& text, QHeaderView* header, int column) {
    if (!header) return;
    auto& r = registry();
    auto [entry, added] = r.headers.try_emplace(header);
    if (added) {
        forgetOnDestruction(header);
        header->viewport()->installEventFilter(&r.headerFilter);
    }
    entry->second[column] = Section{text, r.enabled};
}

void attachInfo(const QString& text, QWidget* widget) {
    if (!widget) return;
    TargetEntry& entry = entryOf(registry().widgets, widget);
    entry.ordinary.reset();
    entry.info = text;
    widget->setToolTip(toolTipMarkup(text));
    widget->setAccessibleName(text);
}

std::optional<QString> attachedText(const QWidget* widget) {
    auto& r = registry();
    auto entry = r.widgets.find(widget);
    if (entry == r.widgets.end()) return std::nullopt;
    return entry->second.ordinary;
}

std::optional<QString> attachedText(const QAction* action) {
    auto& r = registry();
    auto entry = r.actions.find(action);
    if (entry == r.actions.end()) return std::nullopt;
    return entry->second;
}

std::optional<QString> attachedText(const QHeaderView* header, int column) {
    auto& r = registry();
    auto entry = r.headers.find(header);
    if (entry == r.headers.end()) return std::nullopt;
    auto section = entry->second.find(column);
    if (section == entry->second.end()) return std::nullopt;
    return section->second.text;
}

std::optional<QString> attachedInfo(const QWidget* widget) {
    auto& r = registry();
    auto entry = r.widgets.find(widget);
    if (entry == r.widgets.end()) return std::nullopt;
    return entry->second.info;
}

std::optional<QString> shownText(const QHeaderView* header, int column) {
    auto& r = registry();
    auto entry = r.headers.find(header);
    if (entry == r.headers.end()) return std::nullopt;
    auto section = entry->second.find(column);
    if (section == entry->second.end() || !section->second.shown) return std::nullopt;
    return section->second.text;
}

void detach(QWidget* widget) {
    if (!widget) return;
    auto& r = registry();
    if (auto entry = r.widgets.find(widget); entry != r.widgets.end()) {
        entry->second.ordinary.reset();
        if (!entry->second.info) r.widgets.erase(entry);
    }
    widget->setToolTip(QString());
}

void refreshAll() {
    auto& r = registry();
    for (auto& [target, entry] : r.widgets) {
        if (entry.info) continue;  // info tooltips stay
        auto* widget = static_cast<QWidget*>(const_cast<QObject*>(target));
        if (entry.ordinary) apply(widget, *entry.ordinary, r.enabled);
        else widget->setToolTip(QString());
    }
    for (auto& [target, text] : r.actions) {
        apply(static_cast<QAction*>(const_cast<QObject*>(target)), text, r.enabled);
    }
    for (auto& [header, sections] : r.headers) {
        for (auto& [column, section] : sections) section.shown = r.enabled;
    }
}

std::size_t registeredCount() {
    auto& r = registry();
    return r.widgets.size() + r.actions.size() + r.headers.size();
}

QString toolTipMarkup(const QString& plain) {
    return Qt::convertFromPlainText(plain, Qt::WhiteSpaceNormal);
}

}  // namespace zorvik::paneui::Tooltips
