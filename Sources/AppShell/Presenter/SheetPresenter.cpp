#include "AppShell/Presenter/SheetPresenter.h"

#include "AppShell/Help/HelpTopicProviding.h"
#include "AppShell/Presenter/SheetHost.h"
#include "AppShell/Presenter/SheetWorkspace.h"
#include "AppShell/Sheets/ChoiceSheetView.h"
#include "AppShell/Sheets/CompareStartSheetView.h"
#include "AppShell/Sheets/ConfirmSheetModel.h"
#include "AppShell/Sheets/ConfirmSheetView.h"
#include "AppShell/Sheets/ConflictSheetView.h"
#include "AppShell/Sheets/NameSheetModel.h"
#include "AppShell/Sheets/NameSheetView.h"
#include "AppShell/Sheets/PatternSheetModel.h"
#include "AppShell/Sheets/PatternSheetView.h"
#include "AppShell/Sheets/SyncPreviewSheetModel.h"
#include "AppShell/Sheets/SyncPreviewSheetView.h"
#include "Commands/ErrorReasonText.h"
#include "Commands/Jobs/ConflictSheetModel.h"
#include "Commands/Jobs/SummarySheetModel.h"
#include "Commands/Localization.h"
#include "Commands/SummaryText.h"
#include "Commands/Workspace/WorkspaceStore.h"
#include "FileOps/Engine/Journal.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "Platform/Log.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <cassert>
#include <utility>

namespace zorvik::appshell {

namespace {

const platform::Log& log() {
    static const platform::Log instance("quintaris.zorvik.app", "dialogs");
    return instance;
}

std::string_view operationName(fileops::OperationKind kind) {
    switch (kind) {
        case fileops::OperationKind::copy: return "copy";
        case fileops::OperationKind::move: return "move";
        case fileops::OperationKind::trash: return "trash";
        case fileops::OperationKind::delete_: return "delete";
        case fileops::OperationKind::rename: return "rename";
    }
    return "copy";
}

// Posts `fn` to the event loop of the main thread.
void post(std::function<void()> fn) {
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(fn), Qt::QueuedConnection);
}

// A dialog that goes away once its turn is over, outside the signal that ended it.
void discard(QDialog* dialog) {
    if (dialog) dialog->deleteLater();
}

}  // namespace

std::function<void()> SheetPresenter::onSlotReentry = [] {
    log().fault("Sheet slot asked for by its own holder");
    assert(false && "the sheet slot is not re-entrant");
};

std::shared_ptr<SheetPresenter> SheetPresenter::make() { return std::shared_ptr<SheetPresenter>(new SheetPresenter()); }

SheetPresenter::~SheetPresenter() = default;

// --- The slot ---------------------------------------------------------------------------------

void SheetPresenter::acquire(std::function<void()> granted) {
    if (isPresenting_ && running_ && *running_ == holderGeneration_) onSlotReentry();
    if (!isPresenting_) {
        isPresenting_ = true;
        ++holderGeneration_;
        asHolder(granted);
        return;
    }
    waiting_.push_back(std::move(granted));
}

void SheetPresenter::release() {
    ++holderGeneration_;
    if (waiting_.empty()) {
        isPresenting_ = false;
        return;
    }
    // The slot passes straight to the first waiter; it stays held while the hand-over is on its
    // way, so a caller that asks meanwhile queues behind it.
    std::function<void()> next = std::move(waiting_.front());
    waiting_.pop_front();
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    post([weak, next = std::move(next)] {
        if (auto self = weak.lock()) self->asHolder(next);
    });
}

void SheetPresenter::asHolder(const std::function<void()>& code) {
    const std::optional<std::uint64_t> outer = running_;
    running_ = holderGeneration_;
    if (code) code();
    running_ = outer;
}

void SheetPresenter::withSheetSlot(std::function<void(std::function<void()> done)> body) {
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    acquire([weak, body = std::move(body)] {
        auto released = std::make_shared<bool>(false);
        body([weak, released] {
            if (std::exchange(*released, true)) return;
            if (auto self = weak.lock()) self->release();
        });
    });
}

// --- Showing one sheet --------------------------------------------------------------------------

void SheetPresenter::run(QDialog* sheet, HelpTopic topic, const std::shared_ptr<SheetHost>& host,
                         std::function<void()> ended) {
    setHelpTopic(*sheet, topic);
    QPointer<QDialog> guarded(sheet);
    host->present(*sheet, [host, guarded, ended = std::move(ended)] {
        host->restoreFocus();
        discard(guarded.data());
        ended();
    });
}

template <class Answer, class Model, class View>
void SheetPresenter::ask(std::shared_ptr<Model> model, HelpTopic topic, Answer cancelValue,
                         std::function<void(Answer)> answer, std::function<void()> afterRelease) {
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    acquire([weak, model = std::move(model), topic, cancelValue = std::move(cancelValue), answer = std::move(answer),
             afterRelease = std::move(afterRelease)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<SheetHost> host = self->host;
        if (!host) {
            self->release();
            if (afterRelease) afterRelease();
            return answer(std::move(cancelValue));
        }
        self->current_ = model;
        auto box = std::make_shared<std::optional<Answer>>();
        auto* view = new View(model, host->window());
        QPointer<QDialog> sheet(view);
        model->onFinish = [box, sheet, host](auto value) {
            box->emplace(std::move(value));
            if (sheet) host->dismiss(*sheet);
        };
        self->run(view, topic, host,
                  [weak, model, box, cancelValue = std::move(cancelValue), answer = std::move(answer),
                   afterRelease = std::move(afterRelease)]() mutable {
                      // The model may outlive its sheet in `current`; it answers nothing more.
                      model->onFinish = nullptr;
                      if (auto self = weak.lock()) {
                          self->current_.reset();
                          self->release();
                      }
                      if (afterRelease) afterRelease();
                      answer(box->has_value() ? std::move(**box) : std::move(cancelValue));
                  });
    });
}

// --- The questions --------------------------------------------------------------------------------

void SheetPresenter::askChoice(const ChoiceRequest& request, HelpTopic topic, std::function<void(std::string)> answer) {
    ask<std::string, ChoiceSheetModel, ChoiceSheetView>(std::make_shared<ChoiceSheetModel>(request), topic,
                                                        request.cancelID, std::move(answer));
}

void SheetPresenter::confirm(const commands::ConfirmRequest& request, std::function<void(bool)> answer) {
    ask<bool, ConfirmSheetModel, ConfirmSheetView>(std::make_shared<ConfirmSheetModel>(request),
                                                   HelpTopic::fileOperations, false, std::move(answer));
}

void SheetPresenter::askCompareStart(const CompareStartRequest& request,
                                     std::function<void(std::optional<commands::CompareOptions>)> answer) {
    ask<std::optional<commands::CompareOptions>, CompareStartSheetModel, CompareStartSheetView>(
        std::make_shared<CompareStartSheetModel>(request), HelpTopic::compare, std::nullopt, std::move(answer));
}

void SheetPresenter::askSyncPreview(const commands::SyncPreview& preview, std::function<void(bool)> answer) {
    ask<bool, SyncPreviewSheetModel, SyncPreviewSheetView>(std::make_shared<SyncPreviewSheetModel>(preview),
                                                           HelpTopic::compare, false, std::move(answer));
}

void SheetPresenter::askName(const commands::NameRequest& request,
                             std::function<void(std::optional<std::string>)> answer) {
    ask<std::optional<std::string>, NameSheetModel, NameSheetView>(std::make_shared<NameSheetModel>(request),
                                                                   HelpTopic::fileOperations, std::nullopt,
                                                                   std::move(answer));
}

void SheetPresenter::askPattern(const commands::PatternRequest& request,
                                std::function<void(std::optional<commands::PatternAnswer>)> answer) {
    if (patternRequestPending_) return answer(std::nullopt);
    patternRequestPending_ = true;
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    ask<std::optional<commands::PatternAnswer>, PatternSheetModel, PatternSheetView>(
        std::make_shared<PatternSheetModel>(request.adding), HelpTopic::panes, std::nullopt, std::move(answer),
        [weak] {
            if (auto self = weak.lock()) self->patternRequestPending_ = false;
        });
}

void SheetPresenter::resolveConflicts(const commands::ConflictRequest& request,
                                      std::function<void(commands::ConflictAnswer)> answer) {
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    acquire([weak, request, answer = std::move(answer)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<SheetHost> host = self->host;
        if (!host) {
            log().info("Konfliktsheet ohne Fenster — Auftrag abgebrochen");
            self->release();
            return answer(commands::ConflictAnswer::cancelled());
        }
        auto workspace = self->workspace.lock();
        const commands::OperationDefaults defaults = workspace ? workspace->defaults() : commands::OperationDefaults();
        auto model = std::make_shared<commands::ConflictSheetModel>(request, defaults);
        self->current_ = model;

        using Deliver = std::function<void(commands::ConflictAnswer)>;
        auto finisher = std::make_shared<Deliver>();
        auto finish = [finisher](commands::ConflictAnswer value) {
            Deliver deliver = std::exchange(*finisher, nullptr);
            if (deliver) deliver(std::move(value));
        };
        commands::ConflictSheetModel* m = model.get();
        ConflictSheetActions actions{
            .onCancel = [finish] { finish(commands::ConflictAnswer::cancelled()); },
            .onProceed = [finish, m] { finish(m->answer()); },
            .onUnattended =
                [finish, m] {
                    m->chooseUnattended();
                    finish(m->answer());
                },
            .openHelp = self->openHelp};
        auto* view = new ConflictSheetView(model, std::move(actions), host->window());
        auto box = std::make_shared<std::optional<commands::ConflictAnswer>>();
        QPointer<QDialog> sheet(view);
        *finisher = [box, sheet, host](commands::ConflictAnswer value) {
            *box = std::move(value);
            if (sheet) host->dismiss(*sheet);
        };
        self->run(view, HelpTopic::conflicts, host, [weak, model, finisher, box, answer = std::move(answer)] {
            *finisher = nullptr;
            if (auto self = weak.lock()) {
                self->current_.reset();
                self->release();
            }
            answer(box->value_or(commands::ConflictAnswer::cancelled()));
        });
    });
}

// --- The end-of-job summary -------------------------------------------------------------------

void SheetPresenter::showSummary(const fileops::JobID& job, const fileops::JobSummary& summary,
                                 std::function<void()> shown) {
    auto workspace = this->workspace.lock();
    std::string title;
    if (auto tracked = workspace ? workspace->jobTitle(job) : std::nullopt) title = *tracked;
    else title = commands::SummaryText::operationTitle(summary.operation);
    std::shared_ptr<const fileops::Journal> journal = workspace ? workspace->journal(job) : nullptr;
    workspace.reset();

    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    acquire([weak, job, summary, title = std::move(title), journal = std::move(journal),
             shown = std::move(shown)]() mutable {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<SheetHost> host = self->host;
        if (!host) {
            log().info("Auftrag {} beendet: {}, {}/{} erledigt, {} abgebrochen, {} ohne Ausgang",
                       platform::Public(job.description()), platform::Public(operationName(summary.operation)),
                       platform::Public(summary.done), platform::Public(summary.total),
                       platform::Public(summary.cancelled), platform::Public(summary.unfinished));
            self->release();
            if (shown) shown();
            return;
        }
        auto model = std::make_shared<const commands::SummarySheetModel>(job, title, summary,
                                                                         journal.get());
        auto finisher = std::make_shared<std::function<void()>>();
        // True for the first of close, undo and retry, which ends the sheet.
        auto finishOnce = [finisher] {
            std::function<void()> deliver = std::exchange(*finisher, nullptr);
            if (!deliver) return false;
            deliver();
            return true;
        };
        // Undo and retry: the first action ends the sheet; the work begins once the slot comes round,
        // behind the summary and every caller that was waiting already, and runs without holding it.
        auto afterSummary = [weak, finishOnce](std::function<void(SheetPresenter&)> work) {
            return [weak, finishOnce, work] {
                if (!finishOnce()) return;
                auto self = weak.lock();
                if (!self) return;
                self->acquire([weak, work] {
                    auto self = weak.lock();
                    if (!self) return;
                    self->release();
                    work(*self);
                });
            };
        };
        SummarySheetActions actions{
            .canUndo =
                [weak, job] {
                    auto self = weak.lock();
                    auto workspace = self ? self->workspace.lock() : nullptr;
                    return workspace && workspace->newestUndoHolds(job);
                },
            .undo = afterSummary([job](SheetPresenter& presenter) { presenter.undoJob(job); }),
            .retryFailed = afterSummary([job](SheetPresenter& presenter) {
                presenter.retryFailedRows(job, [](std::vector<fileops::JobID>) {});
            }),
            .close = [finishOnce] { finishOnce(); }};
        self->current_ = Summary{model, actions};
        auto* view = new SummarySheetView(model, actions, host->window());
        QPointer<QDialog> sheet(view);
        *finisher = [sheet, host] {
            if (sheet) host->dismiss(*sheet);
        };
        self->run(view, HelpTopic::fileOperations, host, [weak, finisher, shown = std::move(shown)] {
            *finisher = nullptr;
            if (auto self = weak.lock()) {
                self->current_.reset();
                self->release();
            }
            if (shown) shown();
        });
    });
}

void SheetPresenter::undoJob(fileops::JobID job) {
    auto workspace = this->workspace.lock();
    if (!workspace) return;
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    workspace->undo(job, [weak](commands::JobUndoOutcome outcome) {
        auto self = weak.lock();
        if (!self) return;
        std::optional<std::string> title;
        switch (outcome) {
            case commands::JobUndoOutcome::notOnTop:
                title = commands::localized("Der Eintrag ist nicht mehr oben — Rückgängig über das Menü Bearbeiten.");
                break;
            case commands::JobUndoOutcome::busy:
                title = commands::localized(
                    "Es läuft bereits eine Rücknahme, oder Zorvik wird gerade beendet — bitte kurz warten.");
                break;
            case commands::JobUndoOutcome::performed:
            case commands::JobUndoOutcome::refusedWriteProtected: break;
        }
        if (title) self->showError({.title = *title, .errnoValue = {}, .path = {}, .hint = {}}, {});
    });
}

void SheetPresenter::retryFailedRows(fileops::JobID job, std::function<void(std::vector<fileops::JobID>)> answer) {
    auto workspace = this->workspace.lock();
    if (!workspace) return answer({});
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    workspace->retryFailed(job, [weak, answer = std::move(answer)](SheetWorkspace::RetryAnswer outcome) {
        auto self = weak.lock();
        std::optional<std::string> title;
        if (!outcome) {
            title = commands::localized(
                commands::LocalizationValue("Wiederholen fehlgeschlagen: %@", {outcome.error().describe()}));
        } else if (outcome->kind == commands::RetryOutcome::Kind::submitted) {
            return answer(outcome->jobs);
        } else if (outcome->kind == commands::RetryOutcome::Kind::nothing) {
            title = commands::localized("Nichts zu wiederholen — die fehlgeschlagenen Zeilen lassen sich nicht neu "
                                        "planen (oder Zorvik wird gerade beendet).");
        }
        if (title && self) self->showError({.title = *title, .errnoValue = {}, .path = {}, .hint = {}}, {});
        answer({});
    });
}

// --- Alerts ---------------------------------------------------------------------------------------

void SheetPresenter::showAlert(const std::shared_ptr<SheetHost>& host, bool warning, const std::string& title,
                               const std::string& text, std::function<void()> ended) {
    auto* alert = new QMessageBox(host->window());
    alert->setIcon(warning ? QMessageBox::Warning : QMessageBox::Information);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(QString::fromStdString(title));
    alert->setInformativeText(QString::fromStdString(text));
    // Titles, paths and reasons are shown literally, never as markup.
    for (QLabel* label : alert->findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
    alert->setStandardButtons(QMessageBox::NoButton);
    alert->addButton(paneui::paneUIString("OK"), QMessageBox::AcceptRole);
    QPointer<QMessageBox> guarded(alert);
    host->presentAlert(*alert, [host, guarded, ended = std::move(ended)](int) {
        host->restoreFocus();
        discard(guarded.data());
        ended();
    });
}

void SheetPresenter::showError(const commands::PresentedError& error, std::function<void()> shown) {
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    acquire([weak, error, shown = std::move(shown)] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<SheetHost> host = self->host;
        if (!host) {
            const std::string path = error.path ? error.path->description() : std::string("nil");
            log().error("Fehler ohne Fenster: {} ({})", platform::Public(error.title), platform::Private(path));
            self->release();
            if (shown) shown();
            return;
        }
        self->current_ = error;
        const auto lines =
            commands::ErrorReasonText::detailLines(error.title, error.errnoValue, error.path, error.hint);
        std::string text;
        for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
        self->showAlert(host, true, error.title, text, [weak, shown] {
            if (auto self = weak.lock()) {
                self->current_.reset();
                self->release();
            }
            if (shown) shown();
        });
    });
}

void SheetPresenter::showNotice(const fileops::LeftoverNotice::Text& notice, std::function<void()> shown) {
    std::weak_ptr<SheetPresenter> weak = weak_from_this();
    acquire([weak, notice, shown = std::move(shown)] {
        auto self = weak.lock();
        if (!self) return;
        std::shared_ptr<SheetHost> host = self->host;
        if (!host) {
            log().info("Hinweis ohne Fenster: {}", platform::Public(notice.title));
            self->release();
            if (shown) shown();
            return;
        }
        self->showAlert(host, false, notice.title, notice.message, [weak, shown] {
            if (auto self = weak.lock()) self->release();
            if (shown) shown();
        });
    });
}

}  // namespace zorvik::appshell
