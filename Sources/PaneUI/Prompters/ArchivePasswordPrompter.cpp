#include "PaneUI/Prompters/ArchivePasswordPrompter.h"

#include "PaneUI/Prompters/PromptParts.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QPointer>
#include <QPushButton>

#include <tuple>
#include <utility>

namespace zorvik::paneui {

ArchivePasswordSheet::ArchivePasswordSheet(commands::ArchivePasswordRequest request,
                                           commands::ArchivePasswordPrompting::Check check,
                                           std::function<void(bool)> finish, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), check_(std::move(check)), finish_(std::move(finish)) {
    setObjectName(QStringLiteral("archive.passwordSheet"));
    setFixedWidth(sheetWidth);
    title_ = new PromptLabel(QString::fromStdString(request_.title), 12, true, ThemeRole::text, true, this);
    title_->setObjectName(QStringLiteral("archive.passwordSheet.title"));
    message_ = new PromptLabel(QString::fromStdString(request_.message), 12, false, ThemeRole::text, true, this);
    message_->setObjectName(QStringLiteral("archive.passwordSheet.message"));
    field_ = new PasswordField(paneUIString("Passwort"), this);
    field_->setObjectName(QStringLiteral("archive.passwordSheet.field"));
    status_ = new PromptLabel(paneUIString("Passwort falsch"), 10.5, false, ThemeRole::warning, false, this);
    status_->setObjectName(QStringLiteral("archive.passwordSheet.status"));
    status_->hide();
    std::tie(cancel_, unlock_) = promptButtons(*this, paneUIString("Entsperren"), QStringLiteral("unlock"));
    addPromptButtons(*promptColumn(*this, {title_, message_, field_, status_}), cancel_, unlock_);
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { cancelPressed(); });
    QObject::connect(unlock_, &QPushButton::clicked, this, [this] { unlockPressed(); });
    field_->setFocus(Qt::OtherFocusReason);
    fitPromptHeight(*this);
}

ArchivePasswordSheet::~ArchivePasswordSheet() {
    if (pendingAttempt_) pendingAttempt_->request_stop();
}

void ArchivePasswordSheet::unlockPressed() {
    if (finished_ || checking_) return;
    QByteArray typed = field_->utf8();
    field_->wipe();
    if (typed.isEmpty()) return;
    checking_ = true;
    unlock_->setEnabled(false);
    if (pendingAttempt_) pendingAttempt_->request_stop();
    pendingAttempt_.emplace();
    const std::uint64_t attempt = ++attempt_;
    QPointer<ArchivePasswordSheet> self(this);
    // The check wraps the text at once and keeps nothing of it; the copy here is wiped after.
    check_(std::string_view(typed.constData(), static_cast<std::size_t>(typed.size())), pendingAttempt_->get_token(),
           [self, attempt](commands::ArchivePasswordCheck result) {
               if (self) self->checked(attempt, result);
           });
    wipeBytes(typed);
}

void ArchivePasswordSheet::checked(std::uint64_t attempt, commands::ArchivePasswordCheck result) {
    if (attempt != attempt_ || !checking_) return;
    checking_ = false;
    pendingAttempt_.reset();
    if (finished_) return;
    switch (result) {
        case commands::ArchivePasswordCheck::right: return end(true);
        case commands::ArchivePasswordCheck::stop: return end(false);
        case commands::ArchivePasswordCheck::wrong:
            status_->show();
            fitPromptHeight(*this);
            unlock_->setEnabled(true);
            field_->setFocus(Qt::OtherFocusReason);
            return;
    }
}

void ArchivePasswordSheet::cancelPressed() {
    if (finished_) return;
    if (pendingAttempt_) pendingAttempt_->request_stop();
    end(false);
}

void ArchivePasswordSheet::end(bool unlocked) {
    finished_ = true;
    field_->wipe();
    if (auto finish = std::exchange(finish_, nullptr)) finish(unlocked);
}

void ArchivePasswordSheet::hideEvent(QHideEvent* event) {
    field_->wipe();
    QDialog::hideEvent(event);
}

void ArchivePasswordPrompter::askPassword(const commands::ArchivePasswordRequest& request, Check check,
                                          std::function<void(bool)> done) {
    QWidget* window = window_ ? window_() : nullptr;
    if (!window) return done(false);
    auto close = std::make_shared<std::function<void(bool)>>();
    auto* sheet = new ArchivePasswordSheet(request, std::move(check),
                                           [close, done = std::move(done)](bool unlocked) {
                                               (*close)(unlocked);
                                               done(unlocked);
                                           },
                                           window);
    *close = promptCloser(*sheet);
    sheet_ = sheet;
    openPrompt(*sheet);
    sheet->field()->setFocus(Qt::OtherFocusReason);
}

}  // namespace zorvik::paneui
