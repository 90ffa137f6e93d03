#pragma once
// One cell of the toolbar's symbol strip: 86 × 68, a tinted symbol centred 22 px below the top
// (with a small menu indicator on cells that open a menu), the label from 38 px, and a rounded
// highlight while the pointer is over it or it is pressed. Cells that open a menu act on the
// press; all others act when the button is released inside. A disabled cell draws in the
// disabled ink and never highlights. Main thread only.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zorvik::appshell {

class SymbolStripCell final : public QWidget {
    Q_OBJECT
public:
    enum class Highlight : std::uint8_t { none, hover, pressed };
    enum class Role : std::uint8_t { button, menuButton };

    struct Setup {
        std::optional<std::string> symbol;  // a symbol name; none draws no symbol
        QWidget* content = nullptr;         // shown instead of a symbol; the cell takes it over
        std::optional<std::string> label;   // none: no label (the overflow button)
        std::string spokenLabel;
        std::string identifier;  // the object name
        Role role = Role::button;
        bool menuIndicator = false;
        bool actsOnMouseDown = false;
    };

    static constexpr int width = 86;
    static constexpr int height = 68;
    static constexpr int symbolSize = 18;
    static constexpr int indicatorSize = 10;

    explicit SymbolStripCell(Setup setup, QWidget* parent = nullptr);
    ~SymbolStripCell() override;

    // What the cell does when it fires; nothing while unset.
    std::function<void()> action;

    const QString& displayLabel() const { return displayLabel_; }
    const std::optional<std::string>& symbolName() const { return symbol_; }
    bool actsOnMouseDown() const { return actsOnMouseDown_; }
    Role role() const { return role_; }
    Highlight highlight() const { return highlight_; }
    bool isMouseInside() const { return isMouseInside_; }
    QWidget* contentView() const { return content_; }

    // Where the parts sit in the cell's own coordinates.
    QSize symbolBlockSize() const;
    QRect symbolRect() const;
    std::optional<QRect> indicatorRect() const;
    std::optional<QRect> labelRect() const;
    QRect highlightRect() const;

    // Fires the action as the accessibility press does: only when enabled and set.
    bool pressForAccessibility();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void setHighlight(Highlight value);
    void applyInk();
    void send();

    QString displayLabel_;
    std::optional<std::string> symbol_;
    QWidget* content_ = nullptr;
    bool menuIndicator_ = false;
    bool actsOnMouseDown_ = false;
    Role role_ = Role::button;
    bool isMouseInside_ = false;
    bool tracking_ = false;  // a left press is being followed
    Highlight highlight_ = Highlight::none;
};

// The thin line between two groups of the strip.
class SymbolStripSeparatorView final : public QWidget {
public:
    explicit SymbolStripSeparatorView(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace zorvik::appshell
