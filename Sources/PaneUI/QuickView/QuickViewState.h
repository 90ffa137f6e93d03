#pragma once
// The quick view's state, held by the window's controller: the side it shows on, the run under
// way (its stop and its debounce) and the run number that makes late results harmless, what the
// shown preview reads and says, counters for inspection, and the replaceable parts (clock,
// copier, text loaders), empty where the system uses its own. Main thread only.

#include "Commands/PaneSide.h"
#include "FileKitCore/Concurrency/Clock.h"
#include "FileKitCore/Concurrency/MainQueueDelay.h"
#include "FileKitCore/Concurrency/TaskContext.h"
#include "FileKitCore/Paths/FSPath.h"
#include "PaneUI/QuickView/PreviewHeadModel.h"
#include "PaneUI/QuickView/PreviewOutcome.h"
#include "Preview/DelimitedTable.h"
#include "Preview/PreviewPlan.h"
#include "Preview/TextLoader.h"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>

namespace zorvik::paneui {

// Stand-ins for the two text loads of a preview; blocking, called on a worker.
struct PreviewTextLoaderSeam {
    std::function<std::optional<preview::LoadedText>(const filekitcore::FSPath&)> head;
    std::function<std::expected<preview::LoadedText, filekitcore::AnyError>(const filekitcore::FSPath&)> full;
};

// One run's work: its number, the context every worker job of the run inherits (stopping it
// stops them), and the debounce still to run.
struct QuickViewTask {
    int number = 0;
    filekitcore::TaskContext context = filekitcore::TaskContext::makeRoot();
    filekitcore::MainQueueDelay::Handle debounce;

    void cancel() {
        context.requestStop();
        debounce.cancel();
    }
    bool isCancelled() const { return context.stopRequested(); }
};

// A local copy of an archive entry, made at the user's request.
struct QuickViewArchiveCopy {
    filekitcore::FSPath path;
    std::string url;
};

struct QuickViewState {
    using Representation = PreviewHeadRepresentation;

    // Times the debounce and the loading hint; must outlive the window's runs.
    filekitcore::Clock* clock = &filekitcore::ContinuousClock::shared();
    std::optional<commands::PaneSide> side;
    std::optional<QuickViewTask> task;
    // The delayed loading card of the current run; pending while it waits.
    filekitcore::MainQueueDelay::Handle hintTask;
    int generation = 0;
    int cursorObservation = 0;
    std::optional<filekitcore::FSPath> readPath;
    std::optional<filekitcore::FSPath> lastRequestPath;
    std::optional<std::string> entryName;
    std::optional<filekitcore::FSPath> linkTarget;
    // Copies server and archive files instead of the view-copy cache when set.
    PreviewCopier remoteCopier;
    std::optional<filekitcore::FSEndpoint> loadingEndpoint;
    std::optional<std::int64_t> remoteSize;
    int loadCount = 0;
    std::optional<PreviewTextLoaderSeam> textLoaderSeam;
    int cancelCount = 0;
    int loadingHintCount = 0;
    std::optional<preview::PreviewPlan> plan;
    std::optional<Representation> forced;
    bool delimitedAsTable = true;
    std::optional<preview::DelimitedParseFailure> tableFailure;
    std::optional<std::string> entryTypeText;
    std::optional<std::int64_t> entryByteCount;
    std::optional<QuickViewArchiveCopy> archiveCopy;
    std::optional<filekitcore::FSPath> archiveCard;
};

}  // namespace zorvik::paneui
