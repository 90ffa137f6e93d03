#pragma once
// A presenter that answers every question the same way and an opener that accepts or refuses
// every file, both keeping what they were asked.

#include "Commands/CommandServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace zorvik::testsupport {

class AnsweringPresenter final : public commands::DialogPresenter {
public:
    void resolveConflicts(const commands::ConflictRequest&, std::function<void(commands::ConflictAnswer)>) override {
        ADD_FAILURE();
    }
    void askName(const commands::NameRequest&, std::function<void(std::optional<std::string>)>) override {
        ADD_FAILURE();
    }
    void askPattern(const commands::PatternRequest&,
                    std::function<void(std::optional<commands::PatternAnswer>)>) override {
        ADD_FAILURE();
    }
    void confirm(const commands::ConfirmRequest& request, std::function<void(bool)> answer) override {
        questions.push_back(request);
        answer(proceed);
    }
    void showSummary(const fileops::JobID&, const fileops::JobSummary&, std::function<void()>) override {
        ADD_FAILURE();
    }
    void showError(const commands::PresentedError& error, std::function<void()> shown) override {
        errors.push_back(error);
        shown();
    }
    bool proceed = false;
    std::vector<commands::ConfirmRequest> questions;
    std::vector<commands::PresentedError> errors;
};

class RecordingOpener final : public commands::ItemOpener {
public:
    void open(const filekitcore::FSPath& path, std::function<void(bool)> accepted) override {
        opened.push_back(path);
        accepted(accepts);
    }
    void edit(const filekitcore::FSPath&, std::function<void()>) override {}
    void quickLook(const std::vector<filekitcore::FSPath>&, std::function<void()>) override {}
    void reveal(const std::vector<filekitcore::FSPath>&) override {}
    std::vector<Application> applications(const filekitcore::FSPath&) override { return {}; }
    void openWith(const filekitcore::FSPath&, const Application&, std::function<void()>) override {}
    void chooseApplication(const filekitcore::FSPath&, std::function<void(std::optional<Application>)>) override {}
    bool accepts = true;
    std::vector<filekitcore::FSPath> opened;
};

}  // namespace zorvik::testsupport
