#include "App/Opener/WorkspaceOpener.h"

#include "FileKitCore/Concurrency/MainQueue.h"
#include "FileKitCore/Concurrency/WorkerPool.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QVBoxLayout>

#include <array>
#include <set>
#include <string_view>

namespace zorvik::app {

namespace {

using filekitcore::FSPath;

struct ObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct TextRelease {
    void operator()(gchar* text) const { g_free(text); }
};
using OwnedText = std::unique_ptr<gchar, TextRelease>;
template <class T>
using Owned = std::unique_ptr<T, ObjectRelease>;

constexpr const char* kPlainText = "text/plain";

// The content type of the file, read as the file manager would (it may read the file's start);
// none when the file cannot be read.
std::optional<std::string> contentTypeOf(const std::string& path) {
    Owned<GFile> file(g_file_new_for_path(path.c_str()));
    Owned<GFileInfo> info(g_file_query_info(file.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE "," G_FILE_ATTRIBUTE_UNIX_MODE,
                                            G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    if (!info) return std::nullopt;
    const char* type = g_file_info_get_content_type(info.get());
    if (!type) return std::nullopt;
    return std::string(type);
}

Owned<GAppInfo> defaultApplication(const std::string& type) {
    return Owned<GAppInfo>(g_app_info_get_default_for_type(type.c_str(), FALSE));
}

Owned<GAppInfo> applicationNamed(const std::string& entry) {
    GDesktopAppInfo* info = entry.starts_with('/') ? g_desktop_app_info_new_from_filename(entry.c_str())
                                                   : g_desktop_app_info_new(entry.c_str());
    return Owned<GAppInfo>(info ? G_APP_INFO(info) : nullptr);
}

// The application's name as the opener hands it out: its desktop file id, else its file.
std::string entryOf(GAppInfo* app) {
    if (const char* id = g_app_info_get_id(app)) return id;
    if (G_IS_DESKTOP_APP_INFO(app)) {
        if (const char* file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(app))) return file;
    }
    return {};
}

// Starts the application with the file as one argument; whether it was started.
bool launch(GAppInfo* app, const std::string& path) {
    if (!app) return false;
    Owned<GFile> file(g_file_new_for_path(path.c_str()));
    GList files{file.get(), nullptr, nullptr};
    GError* error = nullptr;
    const gboolean started = g_app_info_launch(app, &files, nullptr, &error);
    if (error) g_error_free(error);
    return started;
}

// The application a file opens with: the type's default, and for a file that can run the
// plain-text application instead, so that opening never executes it.
Owned<GAppInfo> applicationForOpening(const std::string& path) {
    const auto type = contentTypeOf(path);
    if (!type) return nullptr;
    if (WorkspaceOpener::isRunnableType(*type)) return defaultApplication(kPlainText);
    return defaultApplication(*type);
}

std::string fileURI(const std::string& path) {
    OwnedText uri(g_filename_to_uri(path.c_str(), nullptr, nullptr));
    return uri ? std::string(uri.get()) : std::string();
}

std::vector<std::string> localPaths(const std::vector<FSPath>& paths) {
    std::vector<std::string> local;
    for (const auto& path : paths) {
        if (path.isLocal()) local.push_back(path.posix());
    }
    return local;
}

std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos || slash == 0) return "/";
    return path.substr(0, slash);
}

}  // namespace

struct WorkspaceOpener::Chooser {
    QPointer<QDialog> dialog;
};

WorkspaceOpener::WorkspaceOpener(filekitcore::MainQueue& mainQueue, filekitcore::WorkerPool& workers, ShowItems showItems)
    : mainQueue_(mainQueue),
      workers_(workers),
      showItems_(showItems ? std::move(showItems) : fileManagerOnBus()),
      chooser_(std::make_unique<Chooser>()) {}

WorkspaceOpener::~WorkspaceOpener() {
    if (chooser_->dialog) delete chooser_->dialog.data();
}

bool WorkspaceOpener::isRunnableType(const std::string& contentType) {
    // Scripts of every language are kinds of executables in the shared MIME database.
    static constexpr std::array<const char*, 7> kRunnable{
        "application/x-executable",        "application/x-sharedlib", "application/x-desktop",
        "application/x-shellscript",       "application/x-ms-dos-executable",
        "application/vnd.microsoft.portable-executable", "application/x-pie-executable"};
    for (const char* runnable : kRunnable) {
        if (g_content_type_is_a(contentType.c_str(), runnable)) return true;
    }
    return false;
}

WorkspaceOpener::ShowItems WorkspaceOpener::fileManagerOnBus(const std::string& connectionName) {
    return [connectionName](const std::vector<std::string>& uris, std::function<void(bool)> shown) {
        QDBusConnection bus = connectionName.empty() ? QDBusConnection::sessionBus()
                                                     : QDBusConnection(QString::fromStdString(connectionName));
        if (!bus.isConnected()) {
            shown(false);
            return;
        }
        QStringList items;
        for (const auto& uri : uris) items << QString::fromStdString(uri);
        QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                           "org.freedesktop.FileManager1", "ShowItems");
        call << items << QString();
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [shown = std::move(shown)](QDBusPendingCallWatcher* w) {
            const bool accepted = !w->isError();
            w->deleteLater();
            shown(accepted);
        });
    };
}

void WorkspaceOpener::open(const FSPath& path, std::function<void(bool)> accepted) {
    if (!path.isLocal()) {
        accepted(false);
        return;
    }
    workers_.submit([file = path.posix(), &queue = mainQueue_, accepted = std::move(accepted)]() mutable {
        const bool started = launch(applicationForOpening(file).get(), file);
        queue.post([started, accepted = std::move(accepted)] { accepted(started); });
    });
}

void WorkspaceOpener::edit(const FSPath& path, std::function<void()> done) {
    if (!path.isLocal()) {
        done();
        return;
    }
    workers_.submit([file = path.posix(), &queue = mainQueue_, done = std::move(done)]() mutable {
        if (auto editor = defaultApplication(kPlainText)) {
            launch(editor.get(), file);
        } else {
            launch(applicationForOpening(file).get(), file);
        }
        queue.post(std::move(done));
    });
}

void WorkspaceOpener::quickLook(const std::vector<FSPath>& paths, std::function<void()> done) {
    std::vector<FSPath> local;
    for (const auto& path : paths) {
        if (path.isLocal()) local.push_back(path);
    }
    if (local.empty()) {
        done();
    } else if (quickLookHandler_) {
        quickLookHandler_(local);
        done();
    } else {
        open(local.front(), [done = std::move(done)](bool) { done(); });
    }
}

void WorkspaceOpener::reveal(const std::vector<FSPath>& paths) {
    const auto local = localPaths(paths);
    if (local.empty()) return;
    std::vector<std::string> uris;
    for (const auto& path : local) uris.push_back(fileURI(path));
    // Without a file manager on the bus, the first item's folder opens in the folder application.
    showItems_(uris, [folder = parentOf(local.front()), &workers = workers_](bool shown) {
        if (shown) return;
        workers.submit([folder] { launch(defaultApplication("inode/directory").get(), folder); });
    });
}

std::vector<WorkspaceOpener::Application> WorkspaceOpener::applications(const FSPath& path) {
    if (!path.isLocal()) return {};
    // Guessed from the name alone: this runs on the main thread and reads no file.
    gboolean uncertain = FALSE;
    OwnedText type(g_content_type_guess(path.posix().c_str(), nullptr, 0, &uncertain));
    std::vector<Application> entries;
    if (!type) return entries;
    GList* list = g_app_info_get_all_for_type(type.get());
    for (GList* item = list; item; item = item->next) {
        if (auto entry = entryOf(G_APP_INFO(item->data)); !entry.empty()) entries.push_back(std::move(entry));
    }
    g_list_free_full(list, g_object_unref);
    return entries;
}

void WorkspaceOpener::openWith(const FSPath& path, const Application& application, std::function<void()> done) {
    if (!path.isLocal()) {
        done();
        return;
    }
    workers_.submit([file = path.posix(), application, &queue = mainQueue_, done = std::move(done)]() mutable {
        launch(applicationNamed(application).get(), file);
        queue.post(std::move(done));
    });
}

void WorkspaceOpener::chooseApplication(const FSPath& path, std::function<void(std::optional<Application>)> chosen) {
    if (!path.isLocal()) {
        chosen(std::nullopt);
        return;
    }
    if (chooser_->dialog) chooser_->dialog->reject();

    auto* dialog = new QDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Programm auswählen"));
    auto* layout = new QVBoxLayout(dialog);
    auto* list = new QListWidget(dialog);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
    layout->addWidget(buttons);

    // The file's applications first, then every other one the desktop shows.
    std::vector<Application> entries = applications(path);
    std::set<Application> listed(entries.begin(), entries.end());
    GList* all = g_app_info_get_all();
    for (GList* item = all; item; item = item->next) {
        GAppInfo* app = G_APP_INFO(item->data);
        if (!g_app_info_should_show(app)) continue;
        if (auto entry = entryOf(app); !entry.empty() && listed.insert(entry).second) entries.push_back(std::move(entry));
    }
    g_list_free_full(all, g_object_unref);
    for (const auto& entry : entries) {
        auto app = applicationNamed(entry);
        const char* name = app ? g_app_info_get_display_name(app.get()) : nullptr;
        auto* row = new QListWidgetItem(QString::fromUtf8(name ? name : entry.c_str()), list);
        row->setData(Qt::UserRole, QString::fromStdString(entry));
    }
    if (list->count() > 0) list->setCurrentRow(0);

    auto answer = std::make_shared<std::function<void(std::optional<Application>)>>(std::move(chosen));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, dialog, &QDialog::accept);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer, list](int result) {
        if (!*answer) return;
        auto reply = std::exchange(*answer, nullptr);
        const QListWidgetItem* current = list->currentItem();
        if (result == QDialog::Accepted && current) {
            reply(current->data(Qt::UserRole).toString().toStdString());
        } else {
            reply(std::nullopt);
        }
    });
    chooser_->dialog = dialog;
    dialog->open();
}

QDialog* WorkspaceOpener::openChooser() const {
    return chooser_->dialog.data();
}

}  // namespace zorvik::app
