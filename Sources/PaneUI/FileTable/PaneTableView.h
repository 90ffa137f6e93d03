#pragma once
// The file list of a pane: a list-mode tree view with uniform rows that draws its own stripes,
// cursor and tints, hands every key press to the pane's chord handler before its own key handling,
// marks on Ctrl-click and Shift-click, watches a press for a drag, and asks for the context menu.
// It holds no file data: every decision goes through callbacks its owners install.

#include "Commands/CommandEffect.h"
#include "Commands/Pane/PaneStoreTypes.h"
#include "PaneUI/FileTable/PaneDragDrop.h"
#include "PaneUI/Keys/KeyChordQueue.h"

#include <QPointer>
#include <QTreeView>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDrag;
class QLineEdit;
class QMenu;

namespace zorvik::paneui {

class PaneTableView : public QTreeView {
public:
    // How a row is drawn behind its cells.
    struct RowLook {
        commands::CommandRowTint tint = commands::CommandRowTint::none;
    };

    // The height of every row: the body font's line with the row's air (ZorvikTheme::listRowHeight).
    static int rowHeight();
    static constexpr int dragThreshold = 3;

    explicit PaneTableView(QWidget* parent = nullptr);
    ~PaneTableView() override;

    // The name a screen reader gives the table: its side and the folder (or list) it shows, e.g.
    // "Linke Seite: Dokumente" or "Rechte Seite, Vergleich: Bilder"; `place` is a display name.
    static QString accessibleNameFor(bool leftSide, const std::string& place, bool comparing = false);
    // Sets the accessible name when it differs from the one the table has.
    void nameForAccessibility(const QString& name);

    KeyChordHandler onKeyChord;
    std::function<bool()> increaseContrastReader;
    std::shared_ptr<KeyChordQueue> keyChords = std::make_shared<KeyChordQueue>();
    std::function<bool(const commands::KeyChord&)> isChordBound;
    std::function<void()> onBecomeFirstResponder;
    QPointer<QLineEdit> renameFieldEditor;
    std::function<std::optional<PaneDragAnchor>(int row)> dragAnchorForRow;
    std::function<std::optional<std::vector<PaneDragItem>>(const PaneDragAnchor&)> dragPayloadForAnchor;
    std::function<void(const PaneDragAnchor&)> restoreCursorForAnchor;
    std::function<void(commands::MouseMarkGesture, int row)> onMouseMark;
    // The menu for a row (-1: below the rows); none for no menu.
    std::function<std::unique_ptr<QMenu>(int row)> rowMenuProvider;
    std::function<std::optional<int>(const PaneDragAnchor&)> resolveRowForAnchor;
    std::optional<std::vector<filekitcore::FSPath>> activeDragPaths;
    std::function<void()> onRemoteDragEndedOutside;
    std::function<void()> onTile;
    std::function<void(const QKeyEvent&)> onPassOnForTesting;
    std::function<bool()> dragSourceIsWriteProtected;
    std::function<RowLook(int row)> rowLook;
    // Runs a prepared drag and answers the action it ended with. The default runs QDrag::exec;
    // tests put their own in its place.
    std::function<Qt::DropAction(QDrag& drag, Qt::DropActions actions)> runDrag;
    // The drop side, answered by the controller.
    std::function<Qt::DropAction(const QDropEvent& event, std::int64_t dragSequence)> validateDrop;
    std::function<bool(const QDropEvent& event, std::int64_t dragSequence)> acceptDrop;
    std::function<void(int row)> onActivate;
    // The tooltip of a cell (model column), empty for none.
    std::function<QString(int row, int column)> toolTipAt;

    bool isPaneActive() const { return paneActive_; }
    void setPaneActive(bool active);
    bool isHandlingPress() const { return isHandlingPress_; }
    // The row highlighted as drop target: -1 the whole table, none for no highlight.
    void setDropHighlight(std::optional<int> row);
    std::optional<int> dropHighlight() const { return dropHighlight_; }

    // Starts a drag of the anchor's payload; false when there is none.
    bool beginRowDrag(const PaneDragAnchor& anchor, const QPoint& at);
    // Row geometry: the row's rectangle in viewport coordinates (null when out of range).
    QRect rowRect(int row) const;
    int rowAtPoint(const QPoint& viewportPoint) const;

    // The rounded rectangles of the row drawing, for a row's rectangle.
    static QRectF stripeRect(const QRect& row);
    static QRectF cursorOutlineRect(const QRect& row, double lineWidth);
    static double cursorCornerRadius(double lineWidth);

protected:
    bool event(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void updateGeometries() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions) override {}
    // No type-select: typed letters are the pane's (type-to-find).
    void keyboardSearch(const QString&) override {}

private:
    struct Press {
        enum class Kind { plain, mark } kind = Kind::plain;
        commands::MouseMarkGesture gesture = commands::MouseMarkGesture::plain;
        int row = -1;
        QPoint start;
        std::optional<PaneDragAnchor> anchor;
    };
    void passOn(QKeyEvent& event);
    bool increaseContrast() const;
    void showMenu(int row, const QPoint& globalPos);

    bool paneActive_ = false;
    bool isHandlingPress_ = false;
    std::optional<Press> press_;
    std::optional<commands::KeyChord> keyEquivalent_;
    std::optional<int> dropHighlight_;
    std::int64_t dragSequence_ = 0;
    QPointer<QMenu> openMenu_;
};

}  // namespace zorvik::paneui
