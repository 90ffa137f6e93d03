#pragma once
// The question asked when a deadline of the quit has passed with work still running: wait longer
// or quit anyway.

#include "AppShell/Sheets/ChoiceSheetModel.h"
#include "VolumeTopology/VolumeUsers.h"

#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace zorvik::appshell {

class SheetPresenter;

enum class QuitWaitChoice { wait, quitAnyway };

struct QuitWaitSubject {
    struct Job {
        std::string name;
    };
    struct Share {
        std::string name;
        std::vector<volumetopology::VolumeUser> users;
    };
    struct Volumes {
        std::vector<Share> shares;
    };
    struct Undo {};
    std::variant<Job, Volumes, Undo> what;
};

class QuitWaitPresenting {
public:
    virtual ~QuitWaitPresenting() = default;
    // Main thread; `answer` once.
    virtual void ask(const QuitWaitSubject& subject, std::function<void(QuitWaitChoice)> answer) = 0;
};

class QuitWaitSheet final : public QuitWaitPresenting {
public:
    explicit QuitWaitSheet(std::shared_ptr<SheetPresenter> presenter) : presenter_(std::move(presenter)) {}
    void ask(const QuitWaitSubject& subject, std::function<void(QuitWaitChoice)> answer) override;
    static ChoiceRequest request(const QuitWaitSubject& subject);

private:
    std::weak_ptr<SheetPresenter> presenter_;
};

}  // namespace zorvik::appshell
