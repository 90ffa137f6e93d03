#pragma once
// The presenter in tests: a shown main window with its sheet host, the sheet on screen found
// among the window's children, and bounded waits for the event loop to hand the slot on.

#include "AppShell/Presenter/SheetHost.h"
#include "AppShell/Presenter/SheetPresenter.h"
#include "AppShell/Support/SheetTesting.h"

#include <QDialog>
#include <QMessageBox>
#include <QTest>

#include <memory>

namespace zorvik::appshell::testing {

struct PresenterOnWindow {
    ParentWindow parent;
    std::shared_ptr<WindowSheetHost> host = std::make_shared<WindowSheetHost>();
    std::shared_ptr<SheetPresenter> presenter = SheetPresenter::make();

    PresenterOnWindow() {
        host->setWindow(&parent.window);
        presenter->host = host;
    }

    // The visible dialog of that type standing on the window (a sheet or an alert), once it is up.
    template <class T>
    T* sheet() const {
        T* found = nullptr;
        (void)QTest::qWaitFor(
            [&] {
                for (T* candidate : parent.window.findChildren<T*>())
                    if (candidate->isVisible()) found = candidate;
                return found != nullptr;
            },
            5000);
        return found;
    }
};

// Lets posted hand-overs run until `done` holds (at most 5 s).
template <class Condition>
bool settle(Condition done) {
    return QTest::qWaitFor(done, 5000);
}

// The OK button of an alert.
inline QAbstractButton* okButton(QMessageBox& alert) {
    return alert.buttons().isEmpty() ? nullptr : alert.buttons().front();
}

}  // namespace zorvik::appshell::testing
