#pragma once
// The find bar under the preview text: a search field, the find choices with the number of
// matches, previous and next. It only reports what the user did; the preview searches its text
// view. Escape in the field asks to hide the bar.

#include "PaneUI/Editor/TextFinding.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QLineEdit;
class QToolButton;

namespace zorvik::paneui {

class FindOptionsControls;

class PreviewFindBar final : public QWidget {
public:
    explicit PreviewFindBar(QWidget* parent = nullptr);

    QLineEdit* searchField() const { return search_; }
    QString searchText() const;
    void setSearchText(const QString& text);
    QToolButton* previousButton() const { return previous_; }
    QToolButton* nextButton() const { return next_; }
    FindOptionsControls* optionsControls() const { return options_; }
    FindOptions options() const;
    void setMatchCount(std::optional<std::int64_t> count);

    std::function<void(const QString&)> onSearchEdited;
    std::function<void()> onNext;
    std::function<void()> onPrevious;
    std::function<void()> onEscape;
    std::function<void(const FindOptions&)> onOptionsChanged;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTheme();

    QLineEdit* search_;
    QToolButton* previous_;
    QToolButton* next_;
    FindOptionsControls* options_;
};

}  // namespace zorvik::paneui
