#include "App/Lifecycle/StartWarmup.h"

#include "Commands/ContentTypeService.h"
#include "Commands/NameCollation.h"
#include "Commands/Pane/Rows/RowFormatter.h"

#include <system_error>

namespace zorvik::app {

namespace {

void loadNamesAndTypes() {
    (void)commands::NameCollation::sortKey("a");
    (void)commands::ContentTypeService::system()->type("application/rtf");
}

// On a thread of its own: the panes' stores ask for it a few milliseconds into the start.
void loadFormatters() { (void)commands::RowFormatter::system(); }

}  // namespace

StartWarmup::StartWarmup() {
    for (auto* load : {&loadFormatters, &loadNamesAndTypes}) {
        try {
            threads_.emplace_back(load);
        } catch (const std::system_error&) {
            // No thread to spare: whoever needs the data loads it on first use.
        }
    }
}

StartWarmup::~StartWarmup() {
    for (auto& thread : threads_) thread.join();
}

}  // namespace zorvik::app
