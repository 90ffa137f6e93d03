#include "AppShell/Settings/Window/ThemeTileAXRow.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include <cmath>

namespace zorvik::appshell {

namespace {

class ButtonAccessible final : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    explicit ButtonAccessible(ThemeTileAXButtonView* button) : QAccessibleWidget(button, QAccessible::RadioButton) {}

    ThemeTileAXButtonView* button() const { return static_cast<ThemeTileAXButtonView*>(widget()); }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return button()->entry().name;
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        s.checkable = true;
        s.checked = button()->entry().isChosen;
        s.invisible = false;
        return s;
    }
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::ValueInterface) return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QStringList actionNames() const override { return {pressAction()}; }
    void doAction(const QString& name) override {
        if (name == pressAction()) button()->press();
    }

    QVariant currentValue() const override { return button()->entry().isChosen ? 1 : 0; }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1; }
    QVariant minimumValue() const override { return 0; }
    QVariant minimumStepSize() const override { return 1; }
};

QAccessibleInterface* accessibleFactory(const QString&, QObject* object) {
    if (auto* button = qobject_cast<ThemeTileAXButtonView*>(object)) return new ButtonAccessible(button);
    if (auto* row = qobject_cast<ThemeTileAXRow*>(object)) return new QAccessibleWidget(row, QAccessible::Grouping);
    return nullptr;
}

void installFactoryOnce() {
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

ThemeTileAXButtonView::ThemeTileAXButtonView(QWidget* parent) : QWidget(parent) {
    installFactoryOnce();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void ThemeTileAXButtonView::setEntry(ThemeTileAXEntry entry) {
    const bool changedState = entry.isChosen != entry_.isChosen;
    const bool renamed = entry.name != entry_.name;
    entry_ = std::move(entry);
    setObjectName(QStringLiteral("zorv.settings.appearance.theme.") +
                  QString::fromUtf8(paneui::themeIDName(entry_.theme)));
    if (renamed) {
        QAccessibleEvent event(this, QAccessible::NameChanged);
        ThemeTileAXRow::post(event);
    }
    if (changedState) {
        QAccessible::State checked;
        checked.checked = true;
        QAccessibleStateChangeEvent event(this, checked);
        ThemeTileAXRow::post(event);
    }
}

void ThemeTileAXButtonView::press() const {
    if (onPress_) onPress_(entry_.theme);
}

ThemeTileAXRow::EventSink& ThemeTileAXRow::eventSink() {
    static EventSink sink = [](QAccessibleEvent& event) { QAccessible::updateAccessibility(&event); };
    return sink;
}

void ThemeTileAXRow::post(QAccessibleEvent& event) {
    if (const EventSink& sink = eventSink()) sink(event);
}

ThemeTileAXRow::ThemeTileAXRow(const QString& groupLabel, const std::vector<ThemeTileAXEntry>& entries,
                               FocusRequest request, std::function<void(paneui::ThemeID)> onPress, QWidget* parent)
    : QWidget(parent) {
    installFactoryOnce();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    apply(groupLabel, entries, onPress);
    handledSerial_ = request.serial;
}

void ThemeTileAXRow::update(const QString& groupLabel, const std::vector<ThemeTileAXEntry>& entries,
                            FocusRequest request, std::function<void(paneui::ThemeID)> onPress) {
    apply(groupLabel, entries, onPress);
    handle(request);
}

void ThemeTileAXRow::apply(const QString& groupLabel, const std::vector<ThemeTileAXEntry>& entries,
                           const std::function<void(paneui::ThemeID)>& onPress) {
    groupLabel_ = groupLabel;
    setAccessibleName(groupLabel);
    bool same = buttons_.size() == entries.size();
    for (std::size_t i = 0; same && i < entries.size(); ++i) same = buttons_[i]->entry().theme == entries[i].theme;
    if (!same) {
        for (ThemeTileAXButtonView* button : buttons_) delete button;
        buttons_.clear();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            auto* button = new ThemeTileAXButtonView(this);
            // A new button starts from the entry's theme so that only real changes are told.
            button->setEntry({entries[i].theme, entries[i].name, entries[i].isChosen});
            button->show();
            buttons_.push_back(button);
        }
    }
    for (std::size_t i = 0; i < entries.size(); ++i) {
        buttons_[i]->setEntry(entries[i]);
        buttons_[i]->setOnPress(onPress);
    }
    placeButtons();
}

void ThemeTileAXRow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeButtons();
}

void ThemeTileAXRow::placeButtons() {
    if (buttons_.empty()) return;
    const double share = static_cast<double>(width()) / static_cast<double>(buttons_.size());
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const int left = static_cast<int>(std::lround(share * static_cast<double>(i)));
        const int right = static_cast<int>(std::lround(share * static_cast<double>(i + 1)));
        buttons_[i]->setGeometry(left, 0, right - left, height());
    }
}

void ThemeTileAXRow::handle(const FocusRequest& request) {
    if (request.serial == handledSerial_) return;
    handledSerial_ = request.serial;
    if (!request.theme) return;
    for (ThemeTileAXButtonView* button : buttons_) {
        if (button->entry().theme != *request.theme) continue;
        QAccessibleEvent event(button, QAccessible::Focus);
        post(event);
        return;
    }
}

}  // namespace zorvik::appshell
