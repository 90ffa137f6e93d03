#pragma once
// The theme tiles as assistive technology sees them: a layer over the drawn row of tiles that
// takes no mouse input, holding one invisible radio button per theme. A press through assistive
// technology chooses the theme; the page can ask for the accessibility focus to move to a tile.
// Main thread only.

#include "PaneUI/Themes/ThemeSelection.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QAccessibleEvent;

namespace zorvik::appshell {

struct ThemeTileAXEntry {
    paneui::ThemeID theme = paneui::ThemeID::system;
    QString name;
    bool isChosen = false;
    bool operator==(const ThemeTileAXEntry&) const = default;
};

// One tile for assistive technology: a radio button named after the theme, checked while chosen.
class ThemeTileAXButtonView final : public QWidget {
    Q_OBJECT
public:
    explicit ThemeTileAXButtonView(QWidget* parent = nullptr);

    const ThemeTileAXEntry& entry() const { return entry_; }
    void setEntry(ThemeTileAXEntry entry);
    void setOnPress(std::function<void(paneui::ThemeID)> onPress) { onPress_ = std::move(onPress); }
    // What the accessibility press does.
    void press() const;

private:
    ThemeTileAXEntry entry_;
    std::function<void(paneui::ThemeID)> onPress_;
};

class ThemeTileAXRow final : public QWidget {
    Q_OBJECT
public:
    struct FocusRequest {
        std::optional<paneui::ThemeID> theme;
        std::int64_t serial = 0;
        bool operator==(const FocusRequest&) const = default;
    };
    // Where the row's accessibility events go; the platform's accessibility by default.
    using EventSink = std::function<void(QAccessibleEvent& event)>;
    static EventSink& eventSink();

    // A request that already exists when the row is made is taken as handled.
    ThemeTileAXRow(const QString& groupLabel, const std::vector<ThemeTileAXEntry>& entries, FocusRequest request,
                   std::function<void(paneui::ThemeID)> onPress, QWidget* parent = nullptr);

    // Takes the page's current values, then acts on a focus request not handled yet.
    void update(const QString& groupLabel, const std::vector<ThemeTileAXEntry>& entries, FocusRequest request,
                std::function<void(paneui::ThemeID)> onPress);
    // Reuses the buttons while the themes keep their order; otherwise makes them anew.
    void apply(const QString& groupLabel, const std::vector<ThemeTileAXEntry>& entries,
               const std::function<void(paneui::ThemeID)>& onPress);

    const QString& groupLabel() const { return groupLabel_; }
    const std::vector<ThemeTileAXButtonView*>& buttons() const { return buttons_; }
    std::int64_t handledSerial() const { return handledSerial_; }

    // Sends an event about the row or one of its buttons to the sink.
    static void post(QAccessibleEvent& event);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void placeButtons();
    void handle(const FocusRequest& request);

    QString groupLabel_;
    std::vector<ThemeTileAXButtonView*> buttons_;
    std::int64_t handledSerial_ = 0;
};

}  // namespace zorvik::appshell
