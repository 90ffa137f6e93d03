#pragma once
// The question for the name pattern of marking or unmarking, with the choice whether folders
// match too. The pattern is answered exactly as typed; a blank one cannot be confirmed. Answers
// once. Main thread only.

#include "Commands/DialogRequests.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <functional>
#include <optional>
#include <string>

namespace zorvik::appshell {

class PatternSheetModel {
public:
    explicit PatternSheetModel(bool adding) : adding(adding) {}

    const bool adding;
    std::function<void(std::optional<commands::PatternAnswer>)> onFinish;

    const std::string& pattern() const { return pattern_; }
    void setPattern(std::string pattern);
    bool includeDirectories() const { return includeDirectories_; }
    void setIncludeDirectories(bool include);
    [[nodiscard]] filekitcore::Subscription observe(std::function<void()> handler);

    // "Nach Muster markieren" / "Nach Muster demarkieren".
    std::string title() const;
    // "Markieren" / "Demarkieren".
    std::string confirmTitle() const;
    // The pattern holds something other than white space and line breaks.
    bool isValid() const;

    void confirm();
    void cancel();

private:
    std::string pattern_;
    bool includeDirectories_ = false;
    filekitcore::Observable<> changes_;
};

}  // namespace zorvik::appshell
