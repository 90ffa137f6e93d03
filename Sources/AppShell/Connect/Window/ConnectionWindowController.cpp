#include "AppShell/Connect/Window/ConnectionWindowController.h"

#include "AppShell/Connect/Window/Views/ConnectionView.h"
#include "AppShell/Windows/SmallWindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>

#include <filesystem>

namespace zorvik::appshell {

ConnectionWindow::ConnectionWindow() : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose, false);
    qApp->installEventFilter(this);
}

ConnectionWindow::~ConnectionWindow() {
    if (qApp) qApp->removeEventFilter(this);
}

void ConnectionWindow::setView(ConnectionView* view) {
    view_ = view;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(view);
}

bool ConnectionWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* target = static_cast<QWidget*>(watched);
    // Keys of a sheet or another window are theirs.
    if (target->window() != this || !isVisible()) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto modifiers = key->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if ((key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier) || (key->key() == Qt::Key_W && modifiers == Qt::ControlModifier)) {
        if (onCancel) onCancel();
        return true;
    }
    return view_ && view_->handleWindowKey(target, key->key(), key->modifiers());
}

void ConnectionWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
    if (willClose) willClose();
}

int ConnectionWindowController::contentHeight(std::optional<int> availableHeight) {
    const int height = availableHeight ? std::max(*availableHeight - 40, 0) : 860;
    return std::min(height, 670);
}

QFileDialog* ConnectionWindowController::openIdentityFilePanel(const std::string& folder, QWidget* parent,
                                                              std::function<void(std::optional<std::string>)> answer) {
    auto* dialog = new QFileDialog(parent, QString(), QString::fromStdString(folder));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setFilter(dialog->filter() | QDir::Hidden);
    dialog->setWindowModality(Qt::WindowModal);
    // Answered once, when the dialog closes either way.
    QObject::connect(dialog, &QDialog::finished, dialog, [dialog, answer = std::move(answer)](int result) {
        const QStringList chosen = dialog->selectedFiles();
        if (result == QDialog::Accepted && !chosen.isEmpty()) answer(chosen.front().toStdString());
        else answer(std::nullopt);
    });
    dialog->open();
    return dialog;
}

ConnectionWindowController::ConnectionWindowController(remotefs::ConnectionControlling& connections, std::string identityHome,
                                                       std::function<bool(const std::string&)> fileExists,
                                                       IdentityFilePicker pickIdentityFile, std::shared_ptr<ServerCatalog> catalog,
                                                       const std::string& frameAutosaveName, filekitcore::MainQueue& mainQueue,
                                                       platform::UserDefaults* frames, ScreenHeight screenHeight) {
    if (!fileExists) {
        fileExists = [](const std::string& path) {
            std::error_code error;
            return std::filesystem::exists(path, error);
        };
    }
    const std::string sshFolder = (std::filesystem::path(identityHome) / ".ssh").string();
    model_ = std::make_unique<ConnectionWindowModel>(connections, identityHome, std::move(fileExists), mainQueue, std::move(catalog));

    if (!screenHeight) {
        screenHeight = []() -> std::optional<int> {
            if (const QScreen* screen = QGuiApplication::primaryScreen()) return screen->availableGeometry().height();
            return std::nullopt;
        };
    }
    const int height = contentHeight(screenHeight());

    window_ = new ConnectionWindow;
    window_->setWindowTitle(QStringLiteral("Mit Server verbinden"));
    window_->setObjectName(QStringLiteral("zorv.connect.window"));
    window_->setAccessibleName(QStringLiteral("zorv.connect.window"));
    view_ = new ConnectionView(*model_, true, window_);
    window_->setView(view_);
    window_->setMinimumSize(contentWidth, height);
    window_->resize(contentWidth, height);
    SmallWindow::centre(*window_);
    SmallWindow::keepFrame(*window_, frames, frameAutosaveName);
    // A saved frame never undercuts the minimum.
    if (window_->width() < contentWidth || window_->height() < height) {
        window_->resize(std::max(window_->width(), contentWidth), std::max(window_->height(), height));
    }

    std::weak_ptr<int> life = life_;
    auto* window = window_;
    model_->pickIdentityFile = [picker = std::move(pickIdentityFile), sshFolder,
                                window](ConnectionWindowModel::IdentityFileAnswer answer) {
        if (picker) return picker(sshFolder, std::move(answer));
        openIdentityFilePanel(sshFolder, window, std::move(answer));
    };
    window_->onCancel = [this, life] {
        if (!life.expired()) model_->requestClose();
    };
    window_->shouldClose = [this, life] {
        if (life.expired() || !model_->isDirty()) return true;
        model_->requestClose();
        return false;
    };
    window_->willClose = [this, life] {
        if (!life.expired()) model_->stopBrowsing();
    };
    model_->onClose = [this, life] {
        if (!life.expired()) window_->hide();
    };
}

ConnectionWindowController::~ConnectionWindowController() {
    life_.reset();
    delete window_;
    model_.reset();
}

void ConnectionWindowController::prepare(commands::PaneSide side, paneui::ConnectionWindowFocus focus,
                                         std::optional<ConnectionWindowModel::Row> select) {
    const bool fresh = !window_->isVisible();
    model_->prepare(side, focus, std::move(select), fresh);
    model_->load();
}

void ConnectionWindowController::show() { SmallWindow::bringToFront(*window_); }

}  // namespace zorvik::appshell
