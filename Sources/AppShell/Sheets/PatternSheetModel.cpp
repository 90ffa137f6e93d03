#include "AppShell/Sheets/PatternSheetModel.h"

#include "AppShell/Sheets/SheetAnswer.h"
#include "FileKitCore/Text/NamePattern.h"
#include "PaneUI/Themes/PaneUIText.h"

namespace zorvik::appshell {

void PatternSheetModel::setPattern(std::string pattern) {
    if (pattern == pattern_) return;
    pattern_ = std::move(pattern);
    changes_.notify();
}

void PatternSheetModel::setIncludeDirectories(bool include) {
    if (include == includeDirectories_) return;
    includeDirectories_ = include;
    changes_.notify();
}

filekitcore::Subscription PatternSheetModel::observe(std::function<void()> handler) {
    return changes_.subscribe([handler = std::move(handler)] { handler(); });
}

std::string PatternSheetModel::title() const {
    static const std::string marking = paneui::paneUIResolved("Nach Muster markieren");
    static const std::string unmarking = paneui::paneUIResolved("Nach Muster demarkieren");
    return adding ? marking : unmarking;
}

std::string PatternSheetModel::confirmTitle() const {
    static const std::string marking = paneui::paneUIResolved("Markieren");
    static const std::string unmarking = paneui::paneUIResolved("Demarkieren");
    return adding ? marking : unmarking;
}

bool PatternSheetModel::isValid() const { return !filekitcore::NamePattern(pattern_).isEmpty(); }

void PatternSheetModel::confirm() {
    if (!isValid()) return;
    answerOnce(onFinish, commands::PatternAnswer{pattern_, includeDirectories_});
}

void PatternSheetModel::cancel() { answerOnce(onFinish, std::nullopt); }

}  // namespace zorvik::appshell
