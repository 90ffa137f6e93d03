#pragma once
// The slim bar in a pane where the user types a name pattern that filters the listing with every
// keystroke: a pattern field and a close button. It reports through callbacks and never filters
// anything itself; the pane shows and hides it and decides where the focus goes. It starts
// hidden. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"

#include <QLineEdit>
#include <QWidget>

#include <functional>
#include <string>

class QToolButton;

namespace zorvik::paneui {

class FilterBarView;

// The pattern field: it tells its bar when it gains the focus and takes Escape, Return, Tab and
// Shift-Tab before Qt's focus navigation sees them.
class FilterPatternField final : public QLineEdit {
public:
    explicit FilterPatternField(FilterBarView& bar);

protected:
    bool event(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    FilterBarView& bar_;
};

class FilterBarView final : public QWidget {
public:
    explicit FilterBarView(QWidget* parent = nullptr);
    ~FilterBarView() override;

    // The field's new text after every change the user made.
    std::function<void(const std::string&)> onPatternChange;
    std::function<void()> onDismiss;
    std::function<void()> onCommit;
    std::function<void()> onFocus;
    // Shift-Tab; true when the caller handled it.
    std::function<bool()> onBacktab;

    // Puts a pattern into the field from outside; an equal text leaves an edit in progress alone.
    // Reports no pattern change.
    void setPattern(const std::string& pattern);

    FilterPatternField& field() const { return *field_; }
    QToolButton& closeButton() const { return *closeButton_; }
    bool focusGainReported() const { return focusGainReported_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    friend class FilterPatternField;
    void fieldTookFocus();
    void editingEnded() { focusGainReported_ = false; }
    // A key the field handles itself; true when it was one.
    bool keyCommand(int key, Qt::KeyboardModifiers modifiers);

    FilterPatternField* field_;
    QToolButton* closeButton_;
    bool focusGainReported_ = false;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
