#pragma once
// The container of a compared row's detail: the loading label, the text comparison, the preview
// block and the metadata block, one of them on show. Return, Escape and keypad Enter without a
// modifier leave it (the keypad flag does not count as one), also before the window's shortcuts
// see them. Built in code only. Main thread.

#include <QWidget>

#include <functional>
#include <string>

class QLabel;
class QVBoxLayout;

namespace zorvik::paneui {

class CompareDetailView final : public QWidget {
public:
    explicit CompareDetailView(QWidget* parent = nullptr);

    // Shows `text` in the loading label (hidden when empty) and hides everything else.
    void showLoading(const std::string& text);
    // Adds a view that fills this one.
    void pin(QWidget* view);

    std::function<void()> onCancel;
    QWidget* compare = nullptr;
    QWidget* quickLookBlock() const { return quickLookBlock_; }
    QWidget* metadataBlock() const { return metadataBlock_; }
    QVBoxLayout* quickLookStack() const { return quickLookStack_; }
    QVBoxLayout* metadataStack() const { return metadataStack_; }
    QLabel* loadingLabel() const { return loading_; }

    // Return, Escape or keypad Enter with no modifier but the keypad's.
    static bool isCancelKey(int key, Qt::KeyboardModifiers modifiers);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QLabel* loading_;
    QWidget* quickLookBlock_;
    QWidget* metadataBlock_;
    QVBoxLayout* quickLookStack_;
    QVBoxLayout* metadataStack_;
};

}  // namespace zorvik::paneui
