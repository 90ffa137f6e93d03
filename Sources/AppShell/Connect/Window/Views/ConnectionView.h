#pragma once
// The content of the connection window: the address field, the server list beside the editing
// form, the message line and the buttons row. It reads the window model, writes back through its
// setters, applies the model's focus requests, mirrors every focus move into the model, and shows
// the model's questions and share ask as sheets. Main thread only.

#include "AppShell/Connect/Window/ConnectionWindowModel.h"

#include <QPointer>
#include <QWidget>

#include <optional>

class QLabel;
class QMenu;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTreeView;

namespace zorvik::appshell {

class ConnectionForm;
class ServerListModel;
class ShareAskSheet;
class SheetDialog;

class ConnectionView final : public QWidget {
public:
    // Where the keyboard focus is inside the view.
    struct Focus {
        enum class Kind : std::uint8_t { address, list, field };
        Kind kind = Kind::address;
        std::optional<ConnectionWindowModel::Field> field;
        bool operator==(const Focus&) const = default;
    };

    ConnectionView(ConnectionWindowModel& model, bool formScrolls, QWidget* parent = nullptr);
    ~ConnectionView() override;

    // Puts a focus request into the view focus.
    void apply(const ConnectionWindowModel::FocusRequest& request);
    // The focus value of a control of the view; none for anything else.
    std::optional<Focus> focusOf(const QWidget* widget) const;

    QLineEdit* addressField() const { return address_; }
    QTreeView* list() const { return list_; }
    ServerListModel* listModel() const { return listModel_; }
    ConnectionForm* form() const { return form_; }
    QLabel* messageLine() const { return message_; }
    QWidget* buttonsRow() const { return buttons_; }
    QPushButton* connectButton() const { return connect_; }
    // The context menu of the list last opened, while it is open.
    QMenu* contextMenu() const;
    // The sheet on screen, if any.
    SheetDialog* openSheet() const;

    // The window's keys: Escape, Ctrl+W and the buttons' shortcuts. Answers whether it took the key.
    bool handleWindowKey(QWidget* target, int key, Qt::KeyboardModifiers modifiers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void changed(ConnectionWindowModel::Property property);
    void focusMoved(QWidget* now);
    void syncListSelection();
    void listCurrentChanged();
    void listContextMenu(const QPoint& at);
    void syncSheets();
    void syncEnablement();
    void syncMessage();

    ConnectionWindowModel& model_;
    QLineEdit* address_ = nullptr;
    QTreeView* list_ = nullptr;
    ServerListModel* listModel_ = nullptr;
    ConnectionForm* form_ = nullptr;
    QScrollArea* formScroll_ = nullptr;
    QLabel* message_ = nullptr;
    QWidget* buttons_ = nullptr;
    QPushButton* connect_ = nullptr;
    QPushButton* connectInNewTab_ = nullptr;
    QPushButton* new_ = nullptr;
    QPushButton* save_ = nullptr;
    SheetDialog* questionSheet_ = nullptr;
    std::optional<filekitcore::Uuid> questionID_;
    ShareAskSheet* shareSheet_ = nullptr;
    std::optional<filekitcore::Uuid> shareAskID_;
    QPointer<QWidget> contextMenu_;
    bool syncingSelection_ = false;
    filekitcore::Subscription subscription_;
    QMetaObject::Connection focusHook_;
};

}  // namespace zorvik::appshell
