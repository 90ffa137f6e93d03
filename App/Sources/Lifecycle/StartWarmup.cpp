#include "App/Lifecycle/StartWarmup.h"

#include "Commands/ContentTypeService.h"
#include "Commands/NameCollation.h"

#include <system_error>

namespace zorvik::app {

namespace {

void load() {
    (void)commands::NameCollation::sortKey("a");
    (void)commands::ContentTypeService::system()->type("application/rtf");
}

}  // namespace

StartWarmup::StartWarmup() {
    try {
        thread_ = std::thread(load);
    } catch (const std::system_error&) {
        // No thread to spare: whoever needs the data loads it on first use.
    }
}

StartWarmup::~StartWarmup() {
    if (thread_.joinable()) thread_.join();
}

}  // namespace zorvik::app
