#pragma once
// The command palette: a search field that floats over the main window. It covers the whole
// window while open, merges the items of its sources (provisional at once, full lists as they
// come), ranks them on every keystroke, carries the chosen item out in place, in the other pane
// or in a new tab, and closes itself. Hiding and showing the one overlay is its whole life.
//
// Every opening and closing starts a new generation: an answer of a source that belongs to an
// earlier generation, or arrives while the overlay is hidden, is dropped. Main thread only.

#include "PaneUI/Palette/PaletteActivation.h"
#include "PaneUI/Palette/PaletteItem.h"
#include "PaneUI/Themes/ThemeRole.h"

#include <QLineEdit>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

class QLabel;

namespace zorvik::paneui {

class ListIconView;
class PaletteFillView;
class PaletteListView;
class PalettePanelView;
class PaletteSource;

// The palette's search field; the overlay reads its keys through an event filter.
class PaletteField final : public QLineEdit {
public:
    explicit PaletteField(QWidget* parent = nullptr);
};

class PaletteOverlay final : public QWidget {
public:
    using CloseReason = PaletteCloseReason;

    static constexpr int panelWidth = 580;
    static constexpr int sideMargin = 8;
    static constexpr int topMargin = 12;
    static constexpr int pageStep = 7;

    explicit PaletteOverlay(QWidget* parent = nullptr);
    ~PaletteOverlay() override;

    // Told after the overlay has hidden itself.
    std::function<void(CloseReason)> onClose;
    // Receives the text of every refused activation.
    std::function<void(const std::string&)> onRefused;
    // Asked before a folder is carried out (and by the footer): a text refuses that mode.
    std::function<std::optional<std::string>(PaletteActivation)> modeRefusal;
    // Receives every announcement instead of the accessibility layer when set.
    std::function<void(const std::string&)> announce;

    // Shows the palette with an empty query over these sources; the caller opens a hidden overlay.
    void open(std::vector<std::shared_ptr<PaletteSource>> sources);
    // Gives the field the keyboard (unless it has it) and selects its whole text.
    void focusField();
    // Hides the palette; nothing when hidden already or while a close runs.
    void close(CloseReason reason);
    void activateSelection(PaletteActivation mode);
    void moveSelection(int rows);

    // The key that finds an item again in another list: kind name, U+001F, id.
    static std::string selectionKey(const PaletteItem& item);

    PalettePanelView& panel() const { return *panel_; }
    PaletteField& field() const { return *field_; }
    PaletteListView& list() const { return *list_; }
    PaletteFillView& footerBar() const { return *footerBar_; }
    PaletteFillView& fieldSeparator() const { return *fieldSeparator_; }
    ListIconView& searchSymbol() const { return *searchSymbol_; }
    QLabel& footer() const { return *footer_; }
    std::uint64_t generation() const { return generation_; }
    const std::vector<PaletteItem>& items() const { return items_; }
    const std::vector<std::size_t>& origins() const { return origins_; }
    const std::unordered_map<std::string, double>& strengths() const { return strengths_; }

    // The footer as drawn: each hint with the role of its colour, three spaces between hints.
    struct FooterHint {
        std::string text;
        ThemeRole role;
        bool operator==(const FooterHint&) const = default;
    };
    const std::vector<FooterHint>& footerHints() const { return footerHints_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // A blurred picture of the window under the card, taken while the overlay is still hidden.
    void takeBackdrop();
    void rebuildItems();
    void refilter(bool keepingSelection);
    std::optional<std::size_t> originIndex(const PaletteItem& item) const;
    const PaletteMatch* selectedMatch() const;
    void updateFooter();
    void layoutPanel();
    void refreshFieldColors();
    void speak(const std::string& text);
    bool handleFieldKey(QKeyEvent& key);
    void focusChanged(QWidget* before, QWidget* now);

    PalettePanelView* panel_ = nullptr;
    PaletteField* field_ = nullptr;
    PaletteListView* list_ = nullptr;
    QWidget* searchRow_ = nullptr;
    PaletteFillView* footerBar_ = nullptr;
    QLabel* footer_ = nullptr;
    PaletteFillView* fieldSeparator_ = nullptr;
    PaletteFillView* footerSeparator_ = nullptr;
    ListIconView* searchSymbol_ = nullptr;

    std::vector<std::shared_ptr<PaletteSource>> sources_;
    std::vector<std::vector<PaletteItem>> itemsBySource_;
    std::vector<PaletteItem> items_;
    std::vector<std::size_t> origins_;
    std::unordered_map<std::string, double> strengths_;
    std::vector<FooterHint> footerHints_;
    std::uint64_t generation_ = 0;
    bool isClosing_ = false;
    QMetaObject::Connection focusWatch_;
};

}  // namespace zorvik::paneui
