#include "App/Lifecycle/StartWarmup.h"

#include "Commands/ContentTypeService.h"
#include "Commands/NameCollation.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "PaneUI/Themes/ThemeSelection.h"

#include <system_error>
#include <utility>

namespace zorvik::app {

namespace {

void loadNamesAndTypes() {
    (void)commands::NameCollation::sortKey("a");
    (void)commands::ContentTypeService::system()->type("application/rtf");
}

// On a thread of its own: the panes' stores ask for it a few milliseconds into the start.
void loadFormatters() { (void)commands::RowFormatter::system(); }

}  // namespace

StartWarmup::StartWarmup(bool readsDesktopContrast) {
    if (!readsDesktopContrast) return;
    try {
        contrast_ = std::thread(&paneui::readSystemIncreaseContrast);
    } catch (const std::system_error&) {
        contrastLeft_ = true;
    }
}

void StartWarmup::startLoading() {
    if (std::exchange(loading_, true)) return;
    for (auto* load : {&loadFormatters, &loadNamesAndTypes}) {
        try {
            threads_.emplace_back(load);
        } catch (const std::system_error&) {
            // No thread to spare: whoever needs the data loads it on first use.
        }
    }
}

StartWarmup::~StartWarmup() {
    awaitDesktopContrast();
    for (auto& thread : threads_) thread.join();
}

void StartWarmup::awaitDesktopContrast() {
    if (contrast_.joinable()) contrast_.join();
    if (std::exchange(contrastLeft_, false)) paneui::readSystemIncreaseContrast();
}

}  // namespace zorvik::app
