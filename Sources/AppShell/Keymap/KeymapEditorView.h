#pragma once
// The whole content of the key map editor window: the search field with the model's banner lines
// above, the list of command rows (painted by a delegate, one persistent choice button only on
// rows whose chord the file names for several commands), and a foot with the capture line, the
// message line and the buttons to reset and to save. Every value it shows comes from the model;
// every action calls the model. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"

#include <QListView>
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace zorvik::appshell {

class KeyCaptureField;
class KeymapEditorModel;

namespace keymapeditor {
class RowListModel;
class RowDelegate;
}  // namespace keymapeditor

// The command list: Return, Backspace and Delete go to the model as list keys (on the first
// press only; repeats are swallowed too), and the focus it gains is reported.
class KeymapEditorList final : public QListView {
    Q_OBJECT
public:
    explicit KeymapEditorList(QWidget* parent = nullptr);
    std::function<bool(int key)> onListKey;
    std::function<void()> onFocusIn;
    // Sees the list's mouse presses, releases and double clicks first; true takes them.
    std::function<bool(QMouseEvent&)> onMouse;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
};

class KeymapEditorView final : public QWidget {
    Q_OBJECT
public:
    enum class RowButton : std::uint8_t { addKey, standard };

    explicit KeymapEditorView(std::shared_ptr<KeymapEditorModel> model, QWidget* parent = nullptr);
    ~KeymapEditorView() override;

    KeymapEditorModel& model() const { return *model_; }

    QLineEdit* searchField() const { return search_; }
    KeymapEditorList* list() const { return list_; }
    QWidget* captureLine() const { return captureLine_; }
    KeyCaptureField* captureField() const { return field_; }
    QLabel* promptLabel() const { return prompt_; }
    QLabel* noteLabel() const { return note_; }
    QPushButton* cancelCaptureButton() const { return cancelCapture_; }
    QLabel* messageLabel() const { return message_; }
    QPushButton* resetButton() const { return reset_; }
    QPushButton* addKeyButton() const { return addKey_; }
    QPushButton* saveButton() const { return save_; }
    const std::vector<QLabel*>& bannerLabels() const { return banner_; }
    // Where a row's painted button lies, in the list's viewport.
    QRect rowButtonRect(int row, RowButton which) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void refresh();
    void refreshBanner();
    void refreshRows();
    void refreshSelection();
    void refreshCapture();
    void refreshFoot();
    void applyColours();
    void focusRequested();
    void listGainedFocus();
    void searchEdited(const QString& text);

    std::shared_ptr<KeymapEditorModel> model_;
    QLineEdit* search_ = nullptr;
    QVBoxLayout* bannerStack_ = nullptr;
    std::vector<QLabel*> banner_;
    std::vector<std::string> bannerLines_;
    KeymapEditorList* list_ = nullptr;
    keymapeditor::RowListModel* rows_ = nullptr;
    keymapeditor::RowDelegate* delegate_ = nullptr;
    QWidget* captureLine_ = nullptr;
    QLabel* prompt_ = nullptr;
    KeyCaptureField* field_ = nullptr;
    QPushButton* cancelCapture_ = nullptr;
    QLabel* note_ = nullptr;
    QLabel* message_ = nullptr;
    QPushButton* reset_ = nullptr;
    QPushButton* addKey_ = nullptr;
    QPushButton* save_ = nullptr;
    bool syncingSelection_ = false;
    std::int64_t seenFocusRequest_ = 0;
    filekitcore::Subscription watch_;
};

}  // namespace zorvik::appshell
