#include "PaneUI/Editor/EditorConflictChoicesView.h"

#include "Commands/Keymap/KeyChord.h"
#include "PaneUI/Keys/KeyChordGlyphs.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace zorvik::paneui {

namespace {

QString choiceText(const char* german) { return paneUIString(commands::LocalizationValue(german)); }

// A chord as the key map writes it, shown the way every shortcut is shown.
std::string glyphs(const char* chord) { return KeyChordGlyphs::text(*commands::KeyChord::parse(chord)); }

QPushButton* makeButton(const char* title, const char* identifier, const QString& tip, QWidget* parent) {
    auto* button = new QPushButton(choiceText(title), parent);
    button->setObjectName(QString::fromLatin1(identifier));
    button->setToolTip(tip);
    button->setAutoDefault(false);
    return button;
}

}  // namespace

EditorConflictChoicesView::EditorConflictChoicesView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("editor.compare"));
    setAutoFillBackground(true);
    setFocusPolicy(Qt::StrongFocus);
    summary_ = new QLabel(this);
    summary_->setObjectName(QStringLiteral("editor.compare.summary"));
    summary_->setTextFormat(Qt::PlainText);
    summary_->setWordWrap(true);
    QFont bold = summary_->font();
    bold.setBold(true);
    summary_->setFont(bold);
    detail_ = new QLabel(this);
    detail_->setObjectName(QStringLiteral("editor.compare.detail"));
    detail_->setTextFormat(Qt::PlainText);
    detail_->setWordWrap(true);

    takeTheirs_ = makeButton("Die andere übernehmen", "editor.compare.takeTheirs",
                             choiceText("Ihre Änderungen verwerfen und die Datei von der Platte laden"), this);
    saveCopy_ = makeButton("Meine als Kopie sichern …", "editor.compare.saveCopy",
                           choiceText("Ihre Fassung als neue Datei sichern; die Datei selbst bleibt unberührt"), this);
    cancel_ = makeButton("Abbrechen", "editor.compare.cancel",
                         paneUIString({"Zurück in den Editor, nichts wird geschrieben (%@ oder %@)",
                                       {glyphs("return"), glyphs("escape")}}),
                         this);
    saveMine_ = makeButton("Meine sichern", "editor.compare.saveMine",
                           paneUIString({"Ihre Fassung sichern; die andere wird überschrieben (%@)", {glyphs("cmd+return")}}),
                           this);
    saveMine_->setDefault(true);

    using Kind = commands::ConflictDecision::Kind;
    connect(takeTheirs_, &QPushButton::clicked, this, [this] { decide(Kind::takeTheirs); });
    connect(saveCopy_, &QPushButton::clicked, this, [this] { decide(Kind::saveMineAsCopy); });
    connect(cancel_, &QPushButton::clicked, this, [this] { decide(Kind::cancel); });
    connect(saveMine_, &QPushButton::clicked, this, [this] { decide(Kind::saveMine); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(takeTheirs_);
    buttons->addWidget(saveCopy_);
    buttons->addStretch(1);
    buttons->addWidget(cancel_);
    buttons->addWidget(saveMine_);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->addStretch(1);
    column->addWidget(summary_);
    column->addWidget(detail_);
    column->addSpacing(12);
    column->addLayout(buttons);
    column->addStretch(1);
}

QWidget* EditorConflictChoicesView::focusTarget() { return this; }

QPushButton* EditorConflictChoicesView::button(const std::string& id) const {
    if (id == "takeTheirs") return takeTheirs_;
    if (id == "saveCopy") return saveCopy_;
    if (id == "cancel") return cancel_;
    if (id == "saveMine") return saveMine_;
    return nullptr;
}

void EditorConflictChoicesView::show(const EditorConflictRequest& request) {
    summary_->setText(choiceText(request.theirs ? "Die Datei hat sich seit dem Öffnen geändert."
                                                : "Die Datei gibt es nicht mehr."));
    const QString where = request.location.server
                              ? paneUIString(commands::LocalizationValue("Auf %@", {*request.location.server}))
                              : choiceText("Auf der Platte");
    const QString name = QString::fromStdString(request.fileName);
    detail_->setText(name.isEmpty() ? where : name + QStringLiteral(" – ") + where);
    setAccessibleName(name);
    takeTheirs_->setEnabled(request.theirs.has_value());
    QWidget::show();
}

void EditorConflictChoicesView::cancel() { decide(commands::ConflictDecision::Kind::cancel); }

void EditorConflictChoicesView::decide(commands::ConflictDecision::Kind kind) {
    if (!onDecision) return;
    commands::ConflictDecision decision;
    decision.kind = kind;
    // The callback may take this view down.
    auto decided = onDecision;
    decided(decision);
}

void EditorConflictChoicesView::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & Qt::ControlModifier)) return decide(commands::ConflictDecision::Kind::saveMine);
    if (enter || event->key() == Qt::Key_Escape) return decide(commands::ConflictDecision::Kind::cancel);
    QWidget::keyPressEvent(event);
}

}  // namespace zorvik::paneui
