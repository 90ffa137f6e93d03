#pragma once
// The question list of the conflict sheet as one item view: a header per conflict kind (title,
// help link, explanation, note and the menu for the whole kind), one item per conflict (names,
// detail, the row menu and, after it, the rename field or why the row is still open), then the
// questions a running job met with their retry boxes. Items are painted; only the item being
// edited has widgets (its menu, and for a renamed row the name field). Main thread only.

#include "AppShell/Help/HelpTopic.h"
#include "Commands/Jobs/ConflictSheetModel.h"

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QFont;

class QComboBox;
class QLabel;
class QLineEdit;

namespace zorvik::appshell {

// What a row's menu can select: follow the kind, a verdict of its own, or a typed name.
struct RowOption {
    enum class Kind : std::uint8_t { inherit, verdict, rename };
    Kind kind = Kind::inherit;
    std::optional<filekitcore::Verdict> verdict;  // verdict only

    bool operator==(const RowOption&) const = default;
};

// The texts and choices of the conflict sheet, derived from its model.
namespace ConflictTexts {
std::string headerTitle(const commands::ConflictSheetModel& model);
std::int64_t questionCount(const commands::ConflictSheetModel& model);
// "Wie oben" first, then the row's offered verdicts (a rename of any name becomes `rename`).
std::vector<RowOption> rowOptions(const commands::ConflictSheetModel::Row& row);
std::string optionTitle(const RowOption& option, filekitcore::ConflictKind kind);
std::string openReasonText(const commands::ConflictSheetModel::OpenReason& reason, filekitcore::ConflictKind kind);
// The option the row's choice shows.
RowOption currentOption(const commands::ConflictSheetModel& model, const commands::ConflictSheetModel::Row& row);
// The typed name of a renamed row, else its planned target name.
std::string renameText(const commands::ConflictSheetModel& model, const commands::ConflictSheetModel::Row& row);
}  // namespace ConflictTexts

class ConflictListModel final : public QAbstractListModel {
public:
    struct Item {
        enum class Type : std::uint8_t { sectionHeader, conflict, attentionHeader, attention };
        Type type = Type::conflict;
        std::size_t section = 0;  // sectionHeader, conflict
        std::size_t row = 0;      // conflict: row of the section; attention: attention row
    };

    ConflictListModel(commands::ConflictSheetModel& model, QObject* parent);

    commands::ConflictSheetModel& sheet() const { return model_; }
    const Item& item(int index) const { return items_[static_cast<std::size_t>(index)]; }
    const commands::ConflictSheetModel::Section& section(const Item& item) const;
    const commands::ConflictSheetModel::Row& conflictRow(const Item& item) const;
    // The item of a conflict, or -1.
    int indexOf(const filekitcore::Conflict& conflict) const;
    int sectionHeaderIndex(filekitcore::ConflictKind kind) const;

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The model's choices changed: items are drawn and measured anew.
    void choicesChanged();

private:
    commands::ConflictSheetModel& model_;
    std::vector<Item> items_;
};

class ConflictItemDelegate;

// The list view: Return goes on to the sheet (its default button), a click on a section's
// "Mehr in der Hilfe" opens the help, a click on a retry box toggles it. The keyboard reaches the
// choices with Tab: entering the list focuses the current item's menu (the first one's at first),
// Tab and Shift+Tab go from menu to menu (and a rename field between) and past the last or first
// out of the list; the arrow keys change the focused menu's choice.
class ConflictListView final : public QListView {
public:
    using HelpOpener = std::function<void(HelpTopic, std::optional<std::string>)>;
    using ModifierReader = std::function<Qt::KeyboardModifiers()>;

    ConflictListView(commands::ConflictSheetModel& model, HelpOpener openHelp, QWidget* parent);

    ConflictListModel* listModel() const { return model_; }
    ConflictItemDelegate* itemDelegate() const { return delegate_; }
    // The modifier keys held now; by default the keyboard's state at the time of the call.
    void setModifierReader(ModifierReader reader);
    // Where a section header draws its help link, in viewport coordinates.
    QRect helpLinkRect(int index) const;
    // Where a conflict row draws its menu, or a section header its kind menu.
    QRect menuRect(int index) const;
    // Where an attention row draws its retry box.
    QRect retryBoxRect(int index) const;

    // Puts the keyboard focus on the menu of the current item, or of the first item with one.
    bool focusChoice(Qt::FocusReason reason);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The next item after (before) `from` that has a menu; invalid when there is none.
    QModelIndex nextChoice(const QModelIndex& from, bool forward) const;
    // Gives the focus to the first control outside the list in the window's tab order.
    bool leaveList(bool next);

    ConflictListModel* model_;
    ConflictItemDelegate* delegate_;
    HelpOpener openHelp_;
    bool movingFocus_ = false;
};

// Paints the items and makes the editors: the kind menu of a header, the menu and rename field
// of a conflict row.
class ConflictItemDelegate final : public QStyledItemDelegate {
public:
    ConflictItemDelegate(ConflictListModel& model, QListView& view);

    struct Layout {
        QRect title;       // header: title; conflict: names; attention: retry box line
        QRect link;        // header only
        QRect text;        // header: explanation; conflict: detail; attention: names
        QRect note;        // header: note; attention: reason
        QRect menu;        // header: kind menu; conflict: row menu
        QRect menuLabel;   // header: "Für alle Zeilen dieser Art"
        QRect after;       // conflict: rename field or open reason
        int height = 0;
    };
    Layout layout(int index, const QRect& rect) const;

    // The names of a conflict row's first line as shown in `width` in `font`: the source, then
    // "→ target". Both stand whole where they fit; else the shorter stands whole while the other
    // keeps a few letters, or both share the line. A name is shortened in its middle.
    struct Names {
        QString source;
        int sourceWidth = 0;
        QString target;
    };
    static Names fittedNames(const QFont& font, const QString& source, const QString& target, int width);

    void setModifierReader(ConflictListView::ModifierReader reader) { modifiers_ = std::move(reader); }

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

protected:
    // Escape and Return in an editor go on to the sheet: it cancels, or presses its default button.
    bool eventFilter(QObject* object, QEvent* event) override;

private:
    int menuWidth(const std::vector<QString>& titles) const;
    int controlHeight() const;

    ConflictListModel& model_;
    QListView& view_;
    ConflictListView::ModifierReader modifiers_;
    mutable int controlHeight_ = 0;
};

// The editor of a conflict row: its menu, and while the row is renamed the name field and, for
// an unusable name, "Ungültiger Name".
class ConflictRowEditor final : public QWidget {
public:
    ConflictRowEditor(commands::ConflictSheetModel& model, filekitcore::Conflict conflict,
                      ConflictListView::ModifierReader modifiers, int menuWidth, QWidget* parent);

    QComboBox* menu() const { return menu_; }
    QLineEdit* renameField() const { return field_; }
    QLabel* invalidLabel() const { return invalid_; }
    void refresh();

private:
    void choose(int index);

    commands::ConflictSheetModel& model_;
    filekitcore::Conflict conflict_;
    ConflictListView::ModifierReader modifiers_;
    std::vector<RowOption> options_;
    QComboBox* menu_;
    QLineEdit* field_;
    QLabel* invalid_;
    filekitcore::Subscription subscription_;
};

}  // namespace zorvik::appshell
