#pragma once
// The one-line head above the editor's text: name and dirty mark, where the file lives, whether
// and why it is read-only, a notice, encoding, line ending, mixed endings, the cursor position and
// the buttons save, full width and close. It decides nothing: the editor view keeps the dirty
// mark, cursor and notice current, the host fills the file and wires the three buttons.
// Main thread only.

#include "Commands/Editor/EditorBinding.h"
#include "Commands/Editor/EditorTextFormat.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>

class QPushButton;
class QToolButton;

namespace zorvik::paneui {

class ElidingLabel;

class EditorHeadView final : public QWidget {
public:
    explicit EditorHeadView(QWidget* parent = nullptr);

    std::function<void()> onSave;
    std::function<void()> onToggleFullWidth;
    std::function<void()> onClose;

    // `location` none shows "lokal".
    void setFile(const QString& name, const std::optional<QString>& location, const commands::EditorTextFormat& format);
    // No document: the head names the entry the card stands for (empty for none) and, in place of
    // the encoding, what kept it out; nothing to save, no line ending, no cursor.
    void setCard(const QString& name, const std::optional<QString>& location, const QString& what);
    void setReadOnly(std::optional<commands::EditorReadOnlyReason> reason);
    void setDirty(bool dirty);
    // None empties and hides the notice.
    void setHint(const std::optional<QString>& hint);
    void setCursor(std::int64_t line, std::int64_t column);

    bool isEditable() const { return isEditable_; }
    bool isDirty() const { return isDirty_; }

    // The texts of a read-only reason: the short one in the head, the sentence as info tooltip.
    static QString shortText(commands::EditorReadOnlyReason reason);
    static QString text(commands::EditorReadOnlyReason reason);
    static QString encodingName(commands::EditorEncoding encoding);
    static QString endingName(commands::LineEnding ending);

protected:
    void changeEvent(QEvent* event) override;

private:
    void updateSaveButton();
    void applyTheme();

    ElidingLabel* nameLabel_;
    ElidingLabel* dirtyLabel_;
    ElidingLabel* locationLabel_;
    ElidingLabel* readOnlyLabel_;
    ElidingLabel* readOnlyReasonLabel_;
    ElidingLabel* hintLabel_;
    ElidingLabel* encodingLabel_;
    ElidingLabel* endingLabel_;
    ElidingLabel* mixedLabel_;
    ElidingLabel* cursorLabel_;
    QPushButton* saveButton_;
    QToolButton* fullWidthButton_;
    QToolButton* closeButton_;
    bool isEditable_ = true;
    bool isDirty_ = false;
};

}  // namespace zorvik::paneui
