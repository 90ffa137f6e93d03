#pragma once
// The editor's find and replace bar: the search field, the find choices with the number of
// matches, previous and next, "Fertig", and on the replace interface the replace field with
// "Ersetzen" and "Alle ersetzen". It only reports what the user did; the text view searches and
// replaces.

#include "PaneUI/Editor/TextFinding.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QAbstractButton;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zorvik::paneui {

// The theme's colours on a find bar and its previous and next chevrons (the editor's and the
// preview's bars look alike).
void applyFindBarColours(QWidget& bar, QAbstractButton& previous, QAbstractButton& next);

class FindOptionsControls;

class EditorFindBar : public QWidget {
public:
    explicit EditorFindBar(QWidget* parent = nullptr);

    // Shows the bar, with or without the replace row.
    void showInterface(bool withReplace);
    bool showsReplace() const { return showsReplace_; }

    QString searchText() const;
    void setSearchText(const QString& text);
    QString replaceText() const;
    QLineEdit* searchField() const { return search_; }
    QLineEdit* replaceField() const { return replace_; }
    FindOptionsControls* optionsControls() const { return options_; }
    void setMatchCount(std::optional<std::int64_t> count);

    std::function<void(const QString&)> onSearchEdited;
    std::function<void()> onNext;
    std::function<void()> onPrevious;
    std::function<void()> onReplace;
    std::function<void()> onReplaceAll;
    std::function<void()> onDone;
    std::function<void(const FindOptions&)> onOptionsChanged;

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme();

    QLineEdit* search_;
    QLineEdit* replace_;
    QToolButton* previous_;
    QToolButton* next_;
    QPushButton* done_;
    QPushButton* replaceOne_;
    QPushButton* replaceAll_;
    FindOptionsControls* options_;
    QWidget* replaceRow_;
    bool showsReplace_ = false;
};

}  // namespace zorvik::paneui
