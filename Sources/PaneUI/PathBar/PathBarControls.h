#pragma once
// The two controls of the path bar. The volume pop-up paints the chip (symbol and title) and its
// own chevron and opens its menu without a nested event loop; the breadcrumb is a row of flat
// station buttons that hides its leading stations first when it is too narrow, and lets clicks
// beside the stations fall through to the bar. Both hand every key press to the bar first and tell
// it when they take the keyboard focus. Only Tab gives them the focus: a click leaves it where it
// was, and when the click is done the bar hands the keyboard back to the pane.

#include <QString>
#include <QToolButton>
#include <QWidget>

#include <string>
#include <vector>

class QMenu;

namespace zorvik::paneui {

class PathBarView;

class PathBarPopUpButton final : public QToolButton {
public:
    PathBarPopUpButton(PathBarView& bar, QWidget* parent);

    QMenu* volumeMenu() const { return menu_; }
    // The face: a symbol name (empty for none) and a title shown literally.
    void setChip(std::string symbol, QString title);
    const QString& chipTitle() const { return chipTitle_; }
    const std::string& chipSymbol() const { return chipSymbol_; }
    // Opens the menu below the button and returns at once.
    void openMenu();

    static constexpr int arrowSide = 12;
    static constexpr int chipSymbolSide = 16;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    PathBarView& bar_;
    QMenu* menu_;
    bool openedByMouse_ = false;
    std::string chipSymbol_;
    QString chipTitle_ = QStringLiteral("–");
};

class PathBarPathControl final : public QWidget {
public:
    PathBarPathControl(PathBarView& bar, QWidget* parent);

    // Replaces the station buttons; an archive root gets the archive symbol.
    void setStations(const std::vector<std::pair<QString, bool>>& titlesAndArchiveRoots);
    const std::vector<QToolButton*>& buttons() const { return buttons_; }
    // Gives the station titles the ink of the theme in force.
    void refreshInk();
    // The station the keyboard stands on.
    int currentStation() const { return current_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void layoutStations();
    void setCurrent(int index);
    int separatorWidth() const;

    PathBarView& bar_;
    std::vector<QToolButton*> buttons_;
    std::vector<QWidget*> separators_;
    int current_ = -1;
};

}  // namespace zorvik::paneui
