#include "App/Lifecycle/StartWarmup.h"

#include "Commands/ContentTypeService.h"
#include "Commands/NameCollation.h"

#include <QImageReader>

#include <system_error>
#include <utility>

namespace zorvik::app {

namespace {

// A thread for `work`, or none when the system has none to give: then whoever needs the data
// loads it on first use, as without this.
template <typename Work>
std::thread threadFor(Work work) {
    try {
        return std::thread(std::move(work));
    } catch (const std::system_error&) {
        return {};
    }
}

}  // namespace

StartWarmup::StartWarmup()
    : data_(threadFor([] {
          (void)commands::NameCollation::sortKey("a");
          (void)commands::ContentTypeService::system()->type("application/rtf");
      })) {}

StartWarmup::~StartWarmup() {
    if (data_.joinable()) data_.join();
    if (images_.joinable()) images_.join();
}

void StartWarmup::loadImageFormats() {
    if (images_.joinable()) return;
    images_ = threadFor([] { (void)QImageReader::supportedImageFormats(); });
}

}  // namespace zorvik::app
