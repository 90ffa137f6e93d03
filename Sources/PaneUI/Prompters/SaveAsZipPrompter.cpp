#include "PaneUI/Prompters/SaveAsZipPrompter.h"

#include "PaneUI/Prompters/PromptParts.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>
#include <utility>

namespace zorvik::paneui {

namespace {

QHBoxLayout* row(QWidget* first, QWidget* second) {
    auto* line = new QHBoxLayout;
    line->setSpacing(8);
    line->addWidget(first);
    line->addWidget(second, 1);
    return line;
}

bool isWhiteSpace(QChar c) { return c.isSpace() || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x85); }

}  // namespace

SaveAsZipSheet::SaveAsZipSheet(commands::SaveAsZipRequest request,
                               std::function<void(std::optional<commands::SaveAsZipAnswer>)> finish, QWidget* parent)
    : QDialog(parent), request_(std::move(request)), finish_(std::move(finish)) {
    setObjectName(QStringLiteral("archive.saveAsZipSheet"));
    setFixedWidth(sheetWidth);

    title_ = new PromptLabel(paneUIString("Als ZIP sichern"), 12, true, ThemeRole::text, false, this);
    title_->setObjectName(QStringLiteral("archive.saveAsZipSheet.title"));
    nameLabel_ = new PromptLabel(paneUIString("Name"), 12, false, ThemeRole::text, false, this);
    name_ = new QLineEdit(this);
    name_->setObjectName(QStringLiteral("archive.saveAsZipSheet.name"));
    name_->setAccessibleName(paneUIString("Name"));
    name_->setText(request_.targets.empty() ? QString() : QString::fromStdString(request_.targets.front().suggestedName));
    targetLabel_ = new PromptLabel(paneUIString("Ziel"), 12, false, ThemeRole::text, false, this);
    target_ = new QComboBox(this);
    target_->setObjectName(QStringLiteral("archive.saveAsZipSheet.target"));
    target_->setAccessibleName(paneUIString("Ziel"));
    for (const auto& target : request_.targets) target_->addItem(QString::fromStdString(target.title()));
    target_->setCurrentIndex(request_.targets.empty() ? -1 : 0);
    const auto note = request_.hiddenNote();
    hidden_ = new PromptLabel(QString::fromStdString(note.value_or("")), 10.5, false, ThemeRole::text, true, this);
    hidden_->setObjectName(QStringLiteral("archive.saveAsZipSheet.hidden"));
    hidden_->setVisible(note.has_value());
    protect_ = new QCheckBox(paneUIString("Mit Passwort schützen"), this);
    protect_->setObjectName(QStringLiteral("archive.saveAsZipSheet.protect"));
    password_ = new PasswordField(paneUIString("Passwort"), this);
    password_->setObjectName(QStringLiteral("archive.saveAsZipSheet.password"));
    repeat_ = new PasswordField(paneUIString("Passwort wiederholen"), this);
    repeat_->setObjectName(QStringLiteral("archive.saveAsZipSheet.passwordRepeat"));
    mismatch_ = new PromptLabel(paneUIString("Die Passwörter stimmen nicht überein."), 10.5, false, ThemeRole::warning,
                                false, this);
    mismatch_->setObjectName(QStringLiteral("archive.saveAsZipSheet.passwordMismatch"));
    zipCryptoWarning_ =
        new PromptLabel(paneUIString("Dieses Passwort nimmt der Windows-Explorer nicht an (Umlaut oder Sonderbuchstabe)."),
                        10.5, false, ThemeRole::warning, true, this);
    zipCryptoWarning_->setObjectName(QStringLiteral("archive.saveAsZipSheet.zipCryptoPasswordWarning"));
    encryption_ = new QComboBox(this);
    encryption_->setObjectName(QStringLiteral("archive.saveAsZipSheet.encryption"));
    encryption_->setAccessibleName(paneUIString("Verschlüsselung"));
    encryption_->addItem(paneUIString("AES-256 (empfohlen)"));
    encryption_->addItem(paneUIString("ZipCrypto (kompatibel, schwach)"));
    encryptionNote_ = new PromptLabel(QString(), 10.5, false, ThemeRole::text, true, this);
    encryptionNote_->setObjectName(QStringLiteral("archive.saveAsZipSheet.passwordNote"));
    namesNote_ = new PromptLabel(paneUIString("Dateinamen (und Ziele von Verweisen) bleiben lesbar."), 10.5, false,
                                 ThemeRole::text, true, this);
    namesNote_->setObjectName(QStringLiteral("archive.saveAsZipSheet.namesNote"));

    encryptionChanged();
    updatePasswordRows();

    std::tie(cancel_, save_) = promptButtons(*this, paneUIString("Sichern"), QStringLiteral("save"));
    updateSaveButton();

    const int labelWidth = std::max(nameLabel_->sizeHint().width(), targetLabel_->sizeHint().width());
    nameLabel_->setFixedWidth(labelWidth);
    targetLabel_->setFixedWidth(labelWidth);
    QVBoxLayout* column = promptColumn(*this, {title_});
    column->addLayout(row(nameLabel_, name_));
    column->addLayout(row(targetLabel_, target_));
    for (QWidget* widget : std::initializer_list<QWidget*>{hidden_, protect_, password_, repeat_, mismatch_,
                                                           zipCryptoWarning_, encryption_, encryptionNote_, namesNote_})
        column->addWidget(widget);
    addPromptButtons(*column, cancel_, save_);

    QObject::connect(target_, &QComboBox::currentIndexChanged, this, [this] { targetChanged(); });
    QObject::connect(protect_, &QCheckBox::toggled, this, [this] { protectChanged(); });
    QObject::connect(encryption_, &QComboBox::currentIndexChanged, this, [this] { encryptionChanged(); });
    for (QLineEdit* field : {name_, static_cast<QLineEdit*>(password_), static_cast<QLineEdit*>(repeat_)})
        QObject::connect(field, &QLineEdit::textChanged, this, [this] { textChanged(); });
    QObject::connect(cancel_, &QPushButton::clicked, this, [this] { cancelPressed(); });
    QObject::connect(save_, &QPushButton::clicked, this, [this] { savePressed(); });

    const QWidget* loop[] = {name_, target_, protect_, password_, repeat_, encryption_, cancel_, save_};
    for (std::size_t i = 0; i + 1 < std::size(loop); ++i)
        QWidget::setTabOrder(const_cast<QWidget*>(loop[i]), const_cast<QWidget*>(loop[i + 1]));
    QWidget::setTabOrder(save_, name_);
    name_->setFocus(Qt::OtherFocusReason);
    fitPromptHeight(*this);
}

bool SaveAsZipSheet::passwordsMatch() const {
    const QByteArray first = password_->utf8();
    if (first.isEmpty()) return false;
    return first == repeat_->utf8();
}

bool SaveAsZipSheet::zipCryptoChosen() const { return encryption_->currentIndex() == 1; }

void SaveAsZipSheet::selectStem() {
    const QString text = name_->text();
    const qsizetype length =
        text.endsWith(QStringLiteral(".zip"), Qt::CaseInsensitive) ? std::max<qsizetype>(text.size() - 4, 0) : text.size();
    name_->setSelection(0, static_cast<int>(length));
}

void SaveAsZipSheet::updatePasswordRows() {
    const bool on = protect_->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{password_, repeat_, encryption_, encryptionNote_, namesNote_})
        widget->setVisible(on);
    mismatch_->setVisible(on && !repeat_->text().isEmpty() && !passwordsMatch());
    updateWarning();
    updateSaveButton();
}

void SaveAsZipSheet::updateWarning() {
    const QString password = password_->text();
    const bool beyondASCII = std::ranges::any_of(password, [](QChar c) { return c.unicode() > 127; });
    zipCryptoWarning_->setVisible(protect_->isChecked() && zipCryptoChosen() && beyondASCII);
    if (layout()) fitPromptHeight(*this);
}

void SaveAsZipSheet::updateSaveButton() {
    if (!save_) return;  // not yet made: the first update runs before the buttons exist
    const QString name = name_->text();
    const bool blank = std::ranges::all_of(name, isWhiteSpace);
    save_->setEnabled(!blank && (!protect_->isChecked() || passwordsMatch()));
}

QString SaveAsZipSheet::encryptionNoteText(bool zipCrypto) {
    if (zipCrypto)
        return paneUIString("Schwache Verschlüsselung. Auch der Windows-Explorer öffnet ein solches ZIP, aber nur, wenn "
                            "das Passwort keine Umlaute, kein ß und keine anderen Sonderbuchstaben enthält.");
    return paneUIString("Unter Windows braucht der Empfänger ein Programm wie 7-Zip; der Windows-Explorer öffnet "
                        "AES-verschlüsselte ZIPs nicht. Unter Linux öffnet sie etwa 7-Zip; das übliche unzip kann es "
                        "nicht.");
}

void SaveAsZipSheet::encryptionChanged() {
    encryptionNote_->setText(encryptionNoteText(zipCryptoChosen()));
    updateWarning();
}

void SaveAsZipSheet::protectChanged() {
    const bool on = protect_->isChecked();
    if (!on) wipePasswords();
    updatePasswordRows();
    if (on) password_->setFocus(Qt::OtherFocusReason);
}

void SaveAsZipSheet::textChanged() { updatePasswordRows(); }

void SaveAsZipSheet::targetChanged() {
    const int index = target_->currentIndex();
    if (index < 0 || static_cast<std::size_t>(index) >= request_.targets.size()) return;
    const std::string typed = name_->text().toStdString();
    const bool isSuggestion = std::ranges::any_of(
        request_.targets, [&](const commands::SaveAsZipRequest::Target& target) { return target.suggestedName == typed; });
    if (isSuggestion) name_->setText(QString::fromStdString(request_.targets[static_cast<std::size_t>(index)].suggestedName));
    updateSaveButton();
}

void SaveAsZipSheet::savePressed() {
    if (finished_ || !save_->isEnabled()) return;
    std::optional<QByteArray> password;
    if (protect_->isChecked()) password = password_->utf8();
    wipePasswords();
    const int index = target_->currentIndex();
    const auto encryption = zipCryptoChosen() ? archivefs::ZipEncryption::zipCrypto : archivefs::ZipEncryption::aes256;
    std::optional<std::string_view> text;
    if (password) text = std::string_view(password->constData(), static_cast<std::size_t>(password->size()));
    commands::SaveAsZipAnswer answer(name_->text().toStdString(), index < 0 ? 0 : static_cast<std::size_t>(index), text,
                                     encryption);
    if (password) wipeBytes(*password);
    finished_ = true;
    wipePasswords();
    if (auto finish = std::exchange(finish_, nullptr)) finish(std::move(answer));
}

void SaveAsZipSheet::cancelPressed() {
    if (finished_) return;
    finished_ = true;
    wipePasswords();
    if (auto finish = std::exchange(finish_, nullptr)) finish(std::nullopt);
}

void SaveAsZipSheet::wipePasswords() {
    password_->wipe();
    repeat_->wipe();
}

void SaveAsZipSheet::hideEvent(QHideEvent* event) {
    wipePasswords();
    QDialog::hideEvent(event);
}

void SaveAsZipPrompter::askSaveAsZip(const commands::SaveAsZipRequest& request,
                                     std::function<void(std::optional<commands::SaveAsZipAnswer>)> answer) {
    QWidget* window = window_ ? window_() : nullptr;
    if (!window || request.targets.empty()) return answer(std::nullopt);
    auto close = std::make_shared<std::function<void(bool)>>();
    auto* sheet = new SaveAsZipSheet(request,
                                     [close, answer = std::move(answer)](std::optional<commands::SaveAsZipAnswer> result) {
                                         (*close)(result.has_value());
                                         answer(std::move(result));
                                     },
                                     window);
    *close = promptCloser(*sheet);
    sheet_ = sheet;
    openPrompt(*sheet);
    sheet->nameField()->setFocus(Qt::OtherFocusReason);
    sheet->selectStem();
}

}  // namespace zorvik::paneui
