#pragma once
// A passphrase prompter that types what the test queued: each passphrase after the check of the one
// before answered, the next one after a wrong one; with nothing left, the user cancels.

#include "Commands/Archives/ArchivePasswordPrompting.h"

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::commands::testing {

class TypingPasswordPrompter final : public ArchivePasswordPrompting {
public:
    std::deque<std::string> typed;
    // What was asked and what each typed passphrase was judged, in order.
    std::vector<ArchivePasswordRequest> requests;
    std::vector<ArchivePasswordCheck> answers;

    void askPassword(const ArchivePasswordRequest& request, Check check, std::function<void(bool)> done) override {
        requests.push_back(request);
        submit(std::move(check), std::move(done));
    }

private:
    void submit(Check check, std::function<void(bool)> done) {
        if (typed.empty()) return done(false);
        const std::string next = typed.front();
        typed.pop_front();
        check(next, {}, [this, check, done](ArchivePasswordCheck answer) {
            answers.push_back(answer);
            if (answer == ArchivePasswordCheck::wrong) return submit(check, done);
            done(answer == ArchivePasswordCheck::right);
        });
    }
};

}  // namespace zorvik::commands::testing
