#include "AppShell/Connect/Window/Views/ConnectionForm.h"

#include "AppShell/Sheets/SheetParts.h"
#include "AppShell/Theme/TooltipSwitch.h"
#include "PaneUI/Themes/SymbolImages.h"
#include "PaneUI/Themes/SystemLook.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace zorvik::appshell {

void setIdentifier(QWidget& widget, const QString& identifier) {
    widget.setObjectName(identifier);
    widget.setAccessibleName(identifier);
}

QString literalTitle(const std::string& text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

namespace connectionform {

using paneui::ThemeRole;
namespace Look = paneui::ZorvikTheme::SystemLook;
using Kind = ConnectionWindowModel::Field::Kind;

QString formText(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
std::string utf8(const QString& text) { return text.toStdString(); }

// A box of table lines on the card background with a rounded border.
class CardBox final : public QWidget {
public:
    explicit CardBox(QWidget* parent = nullptr) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), Look::color(ThemeRole::cardBackground));
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        painter.setPen(QPen(Look::color(ThemeRole::cardBorder), 1));
        painter.drawPath(path);
    }
};

// A table line filled with a role's colour, looked up when painting so that it follows the look.
class RoleFillLine final : public QWidget {
public:
    explicit RoleFillLine(std::optional<ThemeRole> role, QWidget* parent = nullptr) : QWidget(parent), role_(role) {}
    std::optional<ThemeRole> role() const { return role_; }
    void setRole(std::optional<ThemeRole> role) {
        if (role == role_) return;
        role_ = role;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (!role_) return;
        QPainter painter(this);
        painter.fillRect(rect(), Look::color(*role_));
    }

private:
    std::optional<ThemeRole> role_;
};

QWidget* headerLine(const std::vector<QString>& titles, QWidget* parent) {
    auto* line = new RoleFillLine(ThemeRole::headerBackground, parent);
    auto* row = new QHBoxLayout(line);
    row->setContentsMargins(8, 3, 8, 3);
    for (const auto& title : titles) row->addWidget(sheetLabel(title, TextStyle::caption, ThemeRole::hidden), 1);
    return line;
}

QPushButton* smallButton(const QString& face, const char* help, QWidget* parent) {
    auto* button = new QPushButton(face, parent);
    button->setAutoDefault(false);
    button->setFixedWidth(std::max(button->fontMetrics().horizontalAdvance(face) + 20, 30));
    if (*help) {
        zorvikHelp(button, QString::fromUtf8(help));
        button->setAccessibleName(QString::fromUtf8(help));
    }
    return button;
}

QPushButton* symbolButton(const char* symbol, const char* help, QWidget* parent) {
    auto* button = smallButton(QString(), help, parent);
    button->setIcon(paneui::SymbolImages::icon(symbol));
    return button;
}

// Takes a table line off the form at once; it goes once the event that rebuilt the table is over.
void retire(QWidget& line) {
    for (auto* child : line.findChildren<QWidget*>()) child->setObjectName(QString());
    line.hide();
    line.setParent(nullptr);
    line.deleteLater();
}

void setText(QLineEdit& edit, const std::string& text) {
    const QString value = formText(text);
    if (edit.text() != value) edit.setText(value);
}

}  // namespace connectionform

using namespace connectionform;

ConnectionForm::ConnectionForm(ConnectionWindowModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 8, 0);

    // Kind picker: two segments.
    kindPicker_ = new QWidget(this);
    setIdentifier(*kindPicker_, QStringLiteral("zorv.connect.kindPicker"));
    auto* kindRow = new QHBoxLayout(kindPicker_);
    kindRow->setContentsMargins(0, 0, 0, 0);
    kindRow->setSpacing(0);
    kindRow->addWidget(new QLabel(QStringLiteral("Art"), kindPicker_));
    kindRow->addSpacing(8);
    auto* kinds = new QButtonGroup(kindPicker_);
    for (auto [button, title] : {std::pair{&sftpKind_, "SFTP"}, std::pair{&smbKind_, "SMB"}}) {
        auto* segment = new QPushButton(QString::fromUtf8(title), kindPicker_);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setMinimumWidth(64);
        kinds->addButton(segment);
        kindRow->addWidget(segment);
        *button = segment;
    }
    kindRow->addStretch(1);
    connect(sftpKind_, &QAbstractButton::clicked, this, [this] { model_.setKind(remotefs::ServerKind::sftp); });
    connect(smbKind_, &QAbstractButton::clicked, this, [this] { model_.setKind(remotefs::ServerKind::smb); });
    column->addWidget(kindPicker_);

    group_ = new QWidget(this);
    auto* groupColumn = new QVBoxLayout(group_);
    groupColumn->setContentsMargins(0, 0, 0, 0);
    column->addWidget(group_);

    // SFTP fields and the path map.
    sftpFields_ = new QWidget(group_);
    auto* sftpColumn = new QVBoxLayout(sftpFields_);
    sftpColumn->setContentsMargins(0, 0, 0, 0);
    auto* sftpGrid = new QGridLayout;
    sftpGrid->setColumnStretch(1, 1);
    struct Spec {
        Kind kind;
        const char* label;
        const char* identifier;
        const char* tooltip;
        void (*write)(ConnectionDraft&, std::string);
    };
    const Spec sftpSpecs[] = {
        {Kind::name, "Name", "zorv.connect.field.name", "", [](ConnectionDraft& d, std::string v) { d.name = std::move(v); }},
        {Kind::host, "Rechner", "zorv.connect.field.host", "", [](ConnectionDraft& d, std::string v) { d.host = std::move(v); }},
        {Kind::user, "Benutzer", "zorv.connect.field.user", "Leer: aus ~/.ssh/config oder Ihr Benutzername auf diesem Rechner",
         [](ConnectionDraft& d, std::string v) { d.user = std::move(v); }},
        {Kind::port, "Port", "zorv.connect.field.port", "Leer: aus ~/.ssh/config oder 22",
         [](ConnectionDraft& d, std::string v) { d.port = std::move(v); }},
        {Kind::startDirectory, "Startordner", "zorv.connect.field.startDirectory", "",
         [](ConnectionDraft& d, std::string v) { d.startDirectory = std::move(v); }},
        {Kind::identityFile, "Schlüsseldatei", "zorv.connect.field.identityFile", "",
         [](ConnectionDraft& d, std::string v) { d.identityFile = std::move(v); }},
        {Kind::jumpHost, "Sprung-Server", "zorv.connect.field.jumpHost", "wie ssh -J",
         [](ConnectionDraft& d, std::string v) { d.jumpHost = std::move(v); }},
    };
    int gridRow = 0;
    for (const auto& spec : sftpSpecs) {
        auto* edit = addField(*sftpGrid, gridRow++, spec.label, spec.identifier, spec.tooltip);
        sftpEdits_.insert(static_cast<int>(spec.kind), edit);
        connect(edit, &QLineEdit::textEdited, this, [this, write = spec.write](const QString& text) { editSFTP(write, text); });
        if (spec.kind == Kind::identityFile) {
            auto* choose = new QPushButton(QStringLiteral("Auswählen…"), sftpFields_);
            choose->setAutoDefault(false);
            setIdentifier(*choose, QStringLiteral("zorv.connect.chooseIdentityFile"));
            connect(choose, &QPushButton::clicked, this, [this] { model_.chooseIdentityFile(); });
            sftpGrid->addWidget(choose, gridRow - 1, 2);
        }
    }
    sftpColumn->addLayout(sftpGrid);

    sftpColumn->addWidget(new QLabel(QStringLiteral("Ordner auf dem Server"), sftpFields_));
    auto* pathMapTable = new CardBox(sftpFields_);
    setIdentifier(*pathMapTable, QStringLiteral("zorv.connection.pathMap.table"));
    auto* tableColumn = new QVBoxLayout(pathMapTable);
    tableColumn->setContentsMargins(1, 1, 1, 1);
    tableColumn->setSpacing(0);
    tableColumn->addWidget(headerLine({QStringLiteral("Ordner in Zorvik"), QStringLiteral("Ordner auf dem Server")}, pathMapTable));
    pathMapRows_ = new QWidget(pathMapTable);
    auto* rowsColumn = new QVBoxLayout(pathMapRows_);
    rowsColumn->setContentsMargins(0, 0, 0, 0);
    rowsColumn->setSpacing(0);
    tableColumn->addWidget(pathMapRows_);
    sftpColumn->addWidget(pathMapTable);
    auto* pathMapButtons = new QHBoxLayout;
    auto* addPathMap = smallButton(QStringLiteral("+"), "Zeile hinzufügen", sftpFields_);
    setIdentifier(*addPathMap, QStringLiteral("zorv.connection.pathMap.add"));
    addPathMap->setAccessibleName(QStringLiteral("Zeile hinzufügen"));
    connect(addPathMap, &QPushButton::clicked, this, [this] { model_.addPathMapRow(); });
    removePathMap_ = smallButton(QString(QChar(0x2212)), "Gewählte Zeile entfernen", sftpFields_);
    removePathMap_->setObjectName(QStringLiteral("zorv.connection.pathMap.remove"));
    connect(removePathMap_, &QPushButton::clicked, this, [this] { model_.removeSelectedPathMapRow(); });
    pathMapButtons->addWidget(addPathMap);
    pathMapButtons->addWidget(removePathMap_);
    pathMapButtons->addStretch(1);
    sftpColumn->addLayout(pathMapButtons);
    auto* caption = sheetLabel(
        QStringLiteral("Gilt für das Terminal dieser Verbindung, wenn der Server per SFTP andere Ordner zeigt als seine Shell. "
                       "Links der Ordner in Zorvik, rechts der Ordner auf dem Server, zum Beispiel /home → /home/benutzer. "
                       "Sobald es Zeilen gibt, folgt die Server-Lasche nur Ordnern, die zu einer Zeile passen."),
        TextStyle::caption, ThemeRole::hidden, true, sftpFields_);
    setIdentifier(*caption, QStringLiteral("zorv.connection.pathMap.caption"));
    sftpColumn->addWidget(caption);
    groupColumn->addWidget(sftpFields_);

    // SMB fields.
    smbFields_ = new QWidget(group_);
    auto* smbGrid = new QGridLayout(smbFields_);
    smbGrid->setContentsMargins(0, 0, 0, 0);
    smbGrid->setColumnStretch(1, 1);
    struct SMBSpec {
        Kind kind;
        const char* label;
        const char* identifier;
        const char* tooltip;
        void (*write)(SMBDraft&, std::string);
    };
    const SMBSpec smbSpecs[] = {
        {Kind::name, "Name", "zorv.connect.smb.name", "", [](SMBDraft& d, std::string v) { d.name = std::move(v); }},
        {Kind::host, "Server", "zorv.connect.smb.host", "", [](SMBDraft& d, std::string v) { d.host = std::move(v); }},
        {Kind::user, "Benutzer", "zorv.connect.smb.user", "", [](SMBDraft& d, std::string v) { d.user = std::move(v); }},
        {Kind::port, "Port", "zorv.connect.smb.port", "Leer: 445", [](SMBDraft& d, std::string v) { d.port = std::move(v); }},
    };
    gridRow = 0;
    for (const auto& spec : smbSpecs) {
        auto* edit = addField(*smbGrid, gridRow++, spec.label, spec.identifier, spec.tooltip);
        smbEdits_.insert(static_cast<int>(spec.kind), edit);
        connect(edit, &QLineEdit::textEdited, this, [this, write = spec.write](const QString& text) { editSMB(write, text); });
    }
    groupColumn->addWidget(smbFields_);

    // The places editor.
    groupColumn->addWidget(new QLabel(QStringLiteral("Orte"), group_));
    auto* placesBox = new CardBox(group_);
    setIdentifier(*placesBox, QStringLiteral("zorv.connect.placesList"));
    auto* placesColumn = new QVBoxLayout(placesBox);
    placesColumn->setContentsMargins(1, 1, 1, 1);
    placesColumn->setSpacing(0);
    auto* placesHeader = new RoleFillLine(ThemeRole::headerBackground, placesBox);
    auto* headerRow = new QHBoxLayout(placesHeader);
    headerRow->setContentsMargins(8, 3, 8, 3);
    headerRow->addWidget(sheetLabel(QStringLiteral("Name"), TextStyle::caption, ThemeRole::hidden), 1);
    shareHeader_ = sheetLabel(QStringLiteral("Freigabe"), TextStyle::caption, ThemeRole::hidden);
    headerRow->addWidget(shareHeader_, 1);
    headerRow->addWidget(sheetLabel(QStringLiteral("Ordner"), TextStyle::caption, ThemeRole::hidden), 1);
    placesColumn->addWidget(placesHeader);
    placeRows_ = new QWidget(placesBox);
    auto* placeRowsColumn = new QVBoxLayout(placeRows_);
    placeRowsColumn->setContentsMargins(0, 0, 0, 0);
    placeRowsColumn->setSpacing(0);
    placesColumn->addWidget(placeRows_);
    groupColumn->addWidget(placesBox);

    auto* placeButtons = new QHBoxLayout;
    addPlace_ = smallButton(QStringLiteral("+"), "Ort hinzufügen", group_);
    setIdentifier(*addPlace_, QStringLiteral("zorv.connect.addPlace"));
    addPlace_->setAccessibleName(QStringLiteral("Ort hinzufügen"));
    connect(addPlace_, &QPushButton::clicked, this, [this] { model_.addPlace(); });
    removePlace_ = smallButton(QString(QChar(0x2212)), "Gewählten Ort entfernen", group_);
    removePlace_->setObjectName(QStringLiteral("zorv.connect.removePlace"));
    connect(removePlace_, &QPushButton::clicked, this, [this] {
        if (auto id = model_.selectedPlaceID()) model_.removePlace(*id);
    });
    placeUp_ = symbolButton("arrow.up", "Ort nach oben", group_);
    connect(placeUp_, &QPushButton::clicked, this, [this] { model_.moveSelectedPlace(-1); });
    placeDown_ = symbolButton("arrow.down", "Ort nach unten", group_);
    connect(placeDown_, &QPushButton::clicked, this, [this] { model_.moveSelectedPlace(1); });
    showShares_ = new QPushButton(QStringLiteral("Freigaben anzeigen…"), group_);
    showShares_->setAutoDefault(false);
    connect(showShares_, &QPushButton::clicked, this, [this] { model_.listShares(); });
    for (auto* b : {addPlace_, removePlace_, placeUp_, placeDown_, showShares_}) placeButtons->addWidget(b);
    placeButtons->addStretch(1);
    groupColumn->addLayout(placeButtons);
    placesHint_ = sheetLabel(QStringLiteral("Die Freigabe tippen Sie selbst: Vor der ersten Anmeldung gibt es keine Liste. "
                                            "Danach zeigt „Freigaben anzeigen…“ die Freigaben dieses Kontos."),
                             TextStyle::caption, ThemeRole::hidden, true, group_);
    groupColumn->addWidget(placesHint_);

    savesPassword_ = new QCheckBox(QStringLiteral("Passwort im Schlüsselbund"), group_);
    setIdentifier(*savesPassword_, QStringLiteral("zorv.connect.field.savesPassword"));
    connect(savesPassword_, &QCheckBox::clicked, this, [this](bool on) {
        if (model_.kind() == remotefs::ServerKind::smb) {
            auto draft = model_.smbDraft();
            draft.savesPassword = on;
            model_.setSMBDraft(std::move(draft));
        } else {
            auto draft = model_.draft();
            draft.savesPassword = on;
            model_.setDraft(std::move(draft));
        }
    });
    groupColumn->addWidget(savesPassword_);
    removePassword_ = new QPushButton(QStringLiteral("Gesichertes Passwort entfernen"), group_);
    removePassword_->setAutoDefault(false);
    setIdentifier(*removePassword_, QStringLiteral("zorv.connect.removePassword"));
    connect(removePassword_, &QPushButton::clicked, this, [this] { model_.removeSavedPassword(); });
    auto* removeRow = new QHBoxLayout;
    removeRow->addWidget(removePassword_);
    removeRow->addStretch(1);
    groupColumn->addLayout(removeRow);

    auto* sideRow = new QHBoxLayout;
    sideRow->addWidget(new QLabel(QStringLiteral("Seite"), this));
    side_ = new QComboBox(this);
    side_->addItem(QStringLiteral("Links"));
    side_->addItem(QStringLiteral("Rechts"));
    setIdentifier(*side_, QStringLiteral("zorv.connect.field.side"));
    connect(side_, &QComboBox::activated, this, [this](int index) {
        model_.setSide(index == 0 ? commands::PaneSide::left : commands::PaneSide::right);
    });
    sideRow->addWidget(side_);
    sideRow->addStretch(1);
    column->addLayout(sideRow);

    effective_ = new QLabel(this);
    effective_->setTextFormat(Qt::PlainText);
    setIdentifier(*effective_, QStringLiteral("zorv.connect.effective"));
    effective_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    effective_->setMinimumHeight(effective_->fontMetrics().height());
    column->addWidget(effective_);
    column->addStretch(1);

    refresh();
}

QLineEdit* ConnectionForm::addField(QGridLayout& grid, int row, const char* label, const char* identifier, const char* tooltip) {
    auto* parent = grid.parentWidget() ? grid.parentWidget() : sftpFields_;
    auto* title = new QLabel(QString::fromUtf8(label), parent);
    auto* edit = new QLineEdit(parent);
    setIdentifier(*edit, QString::fromUtf8(identifier));
    title->setBuddy(edit);
    if (*tooltip) zorvikHelp(edit, QString::fromUtf8(tooltip));
    grid.addWidget(title, row, 0, Qt::AlignRight);
    grid.addWidget(edit, row, 1);
    return edit;
}

void ConnectionForm::editSFTP(void (*write)(ConnectionDraft&, std::string), const QString& text) {
    auto draft = model_.draft();
    write(draft, utf8(text));
    model_.setDraft(std::move(draft));
}

void ConnectionForm::editSMB(void (*write)(SMBDraft&, std::string), const QString& text) {
    auto draft = model_.smbDraft();
    write(draft, utf8(text));
    model_.setSMBDraft(std::move(draft));
}

void ConnectionForm::highlight(QWidget& line, bool selected) {
    static_cast<RoleFillLine&>(line).setRole(selected ? std::optional(ThemeRole::accentTint) : std::nullopt);
}

bool ConnectionForm::isHighlighted(const QWidget* line) {
    return line && static_cast<const RoleFillLine*>(line)->role() == ThemeRole::accentTint;
}

void ConnectionForm::rebuildPathMap() {
    const auto& rows = model_.draft().pathMap;
    std::vector<filekitcore::Uuid> ids;
    for (const auto& row : rows) ids.push_back(row.id);
    if (ids != pathMapIDs_) {
        QWidget* focused = focusWidget();
        const bool hadFocus = focused && pathMapRows_->isAncestorOf(focused);
        std::optional<Field> focusedField = hadFocus ? fieldOf(focused) : std::nullopt;
        for (auto* line : pathMapLines_) retire(*line);
        pathMapLines_.clear();
        pathMapCells_.clear();
        pathMapIDs_ = ids;
        for (std::size_t i = 0; i < ids.size(); ++i) {
            auto* line = new RoleFillLine(std::nullopt, pathMapRows_);
            auto* row = new QHBoxLayout(line);
            row->setContentsMargins(8, 2, 8, 2);
            std::pair<QLineEdit*, QLineEdit*> cells;
            for (auto side : {filekitcore::ServerPathMapRules::Side::zorvik, filekitcore::ServerPathMapRules::Side::server}) {
                const bool left = side == filekitcore::ServerPathMapRules::Side::zorvik;
                auto* edit = new QLineEdit(line);
                edit->setPlaceholderText(left ? QStringLiteral("/home") : QStringLiteral("/home/benutzer"));
                edit->setObjectName(QStringLiteral("zorv.connection.pathMap.row.%1.%2").arg(i).arg(left ? "zorvik" : "server"));
                edit->setAccessibleName(left ? QStringLiteral("Ordner in Zorvik") : QStringLiteral("Ordner auf dem Server"));
                const auto id = ids[i];
                connect(edit, &QLineEdit::textEdited, this, [this, id, left](const QString& text) {
                    auto draft = model_.draft();
                    for (auto& r : draft.pathMap) {
                        if (r.id != id) continue;
                        (left ? r.zorvik : r.server) = utf8(text);
                        model_.setDraft(std::move(draft));
                        return;
                    }
                });
                row->addWidget(edit, 1);
                (left ? cells.first : cells.second) = edit;
            }
            pathMapRows_->layout()->addWidget(line);
            pathMapLines_.push_back(line);
            pathMapCells_.push_back(cells);
        }
        if (focusedField) {
            if (auto* w = widgetFor(*focusedField)) w->setFocus();
        }
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        setText(*pathMapCells_[i].first, rows[i].zorvik);
        setText(*pathMapCells_[i].second, rows[i].server);
        highlight(*pathMapLines_[i], model_.selectedPathMapRow() == rows[i].id);
    }
}

void ConnectionForm::rebuildPlaces() {
    const auto& drafts = model_.placeDrafts();
    const bool smb = model_.kind() == remotefs::ServerKind::smb;
    std::vector<filekitcore::Uuid> ids;
    for (const auto& d : drafts) ids.push_back(d.id);
    if (ids != placeIDs_ || smb != placesForSMB_ || model_.shareChoices() != chooserNames_) {
        QWidget* focused = focusWidget();
        std::optional<Field> focusedField = focused && placeRows_->isAncestorOf(focused) ? fieldOf(focused) : std::nullopt;
        for (auto& cells : placeCells_) retire(*cells.line);
        placeCells_.clear();
        placeIDs_ = ids;
        placesForSMB_ = smb;
        chooserNames_ = model_.shareChoices();
        for (std::size_t i = 0; i < ids.size(); ++i) {
            const auto id = ids[i];
            PlaceCells cells;
            cells.line = new RoleFillLine(std::nullopt, placeRows_);
            auto* row = new QHBoxLayout(cells.line);
            row->setContentsMargins(8, 2, 8, 2);
            auto makeCell = [&](PlaceDraft::Column column, const QString& placeholder, const QString& label,
                                const char* suffix) {
                auto* edit = new QLineEdit(cells.line);
                edit->setPlaceholderText(placeholder);
                edit->setObjectName(QStringLiteral("zorv.connect.place.%1.%2").arg(i).arg(QLatin1String(suffix)));
                edit->setAccessibleName(label);
                connect(edit, &QLineEdit::textEdited, this, [this, id, column](const QString& text) {
                    auto places = model_.placeDrafts();
                    for (auto& p : places) {
                        if (p.id != id) continue;
                        auto& field = column == PlaceDraft::Column::name ? p.name
                                      : column == PlaceDraft::Column::share ? p.share
                                                                            : p.path;
                        field = utf8(text);
                        model_.setPlaceDrafts(std::move(places));
                        return;
                    }
                });
                return edit;
            };
            cells.name = makeCell(PlaceDraft::Column::name, QStringLiteral("Name"), QStringLiteral("Name"), "name");
            row->addWidget(cells.name, 1);
            if (smb) {
                auto* shareCell = new QHBoxLayout;
                shareCell->setSpacing(2);
                cells.share = makeCell(PlaceDraft::Column::share, QStringLiteral("Freigabe"), QStringLiteral("Freigabe"), "share");
                shareCell->addWidget(cells.share, 1);
                if (!chooserNames_.empty()) {
                    cells.chooser = new QToolButton(cells.line);
                    cells.chooser->setAutoRaise(true);
                    cells.chooser->setIcon(paneui::SymbolImages::icon("chevron.down"));
                    cells.chooser->setPopupMode(QToolButton::InstantPopup);
                    cells.chooser->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; }"));
                    auto* menu = new QMenu(cells.chooser);
                    for (const auto& name : chooserNames_) {
                        menu->addAction(literalTitle(name), this, [this, name, id] { model_.chooseShare(name, id); });
                    }
                    cells.chooser->setMenu(menu);
                    shareCell->addWidget(cells.chooser);
                }
                row->addLayout(shareCell, 1);
            }
            cells.path = makeCell(PlaceDraft::Column::path, smb ? QStringLiteral("Fotos/2026") : QStringLiteral("/volume1/docker"),
                                  QStringLiteral("Ordner"), "path");
            row->addWidget(cells.path, 1);
            placeRows_->layout()->addWidget(cells.line);
            placeCells_.push_back(cells);
        }
        if (focusedField) {
            if (auto* w = widgetFor(*focusedField)) w->setFocus();
        }
    }
    for (std::size_t i = 0; i < drafts.size(); ++i) {
        setText(*placeCells_[i].name, drafts[i].name);
        if (placeCells_[i].share) setText(*placeCells_[i].share, drafts[i].share);
        setText(*placeCells_[i].path, drafts[i].path);
        highlight(*placeCells_[i].line, model_.selectedPlaceID() == drafts[i].id);
    }
}

void ConnectionForm::refresh() {
    using Row = ConnectionWindowModel::Row;
    const auto& selection = model_.selection();
    const bool smb = model_.kind() == remotefs::ServerKind::smb;
    sftpKind_->setChecked(!smb);
    smbKind_->setChecked(smb);
    // The chosen segment also reads in bold: some styles draw a checked button barely apart.
    for (auto* segment : {sftpKind_, smbKind_}) {
        QFont font = segment->font();
        font.setBold(segment->isChecked());
        segment->setFont(font);
    }
    const bool savedRow = selection && (selection->as<Row::Profile>() || selection->as<Row::SMBProfile>() ||
                                        selection->as<Row::Place>() || selection->as<Row::SSHAlias>());
    kindPicker_->setEnabled(!savedRow);
    group_->setEnabled(!(selection && selection->as<Row::SSHAlias>()));
    sftpFields_->setVisible(!smb);
    smbFields_->setVisible(smb);

    const auto& draft = model_.draft();
    const std::pair<Kind, const std::string*> sftpValues[] = {
        {Kind::name, &draft.name},           {Kind::host, &draft.host},
        {Kind::user, &draft.user},           {Kind::port, &draft.port},
        {Kind::startDirectory, &draft.startDirectory}, {Kind::identityFile, &draft.identityFile},
        {Kind::jumpHost, &draft.jumpHost},
    };
    for (auto [kind, value] : sftpValues) setText(*sftpEdits_.value(static_cast<int>(kind)), *value);
    const auto& smbDraft = model_.smbDraft();
    const std::pair<Kind, const std::string*> smbValues[] = {
        {Kind::name, &smbDraft.name}, {Kind::host, &smbDraft.host}, {Kind::user, &smbDraft.user}, {Kind::port, &smbDraft.port}};
    for (auto [kind, value] : smbValues) setText(*smbEdits_.value(static_cast<int>(kind)), *value);

    rebuildPathMap();
    removePathMap_->setEnabled(model_.selectedPathMapRow().has_value());

    rebuildPlaces();
    shareHeader_->setVisible(smb);
    const bool placeSelected = model_.selectedPlaceID().has_value();
    removePlace_->setEnabled(placeSelected);
    placeUp_->setEnabled(placeSelected);
    placeDown_->setEnabled(placeSelected);
    showShares_->setVisible(smb);
    showShares_->setEnabled(model_.shareListOffered() && !model_.isListingShares());
    placesHint_->setVisible(smb && !model_.shareListOffered());

    savesPassword_->setChecked(smb ? smbDraft.savesPassword : draft.savesPassword);
    removePassword_->setEnabled(model_.canRemoveSavedPassword());
    side_->setCurrentIndex(model_.side() == commands::PaneSide::left ? 0 : 1);

    const QString line = model_.effectiveLine() ? formText(*model_.effectiveLine()) : QStringLiteral(" ");
    effective_->setText(effective_->fontMetrics().elidedText(line, Qt::ElideMiddle, std::max(effective_->width(), 200)));
    effective_->setToolTip(QString());
    QPalette palette = effective_->palette();
    palette.setColor(QPalette::WindowText, Look::color(ThemeRole::hidden));
    effective_->setPalette(palette);
}

QWidget* ConnectionForm::widgetFor(const Field& field) const {
    const bool smb = model_.kind() == remotefs::ServerKind::smb;
    switch (field.kind) {
        case Kind::pathMap:
            if (smb || field.row >= pathMapCells_.size()) return nullptr;
            return field.side == filekitcore::ServerPathMapRules::Side::zorvik ? pathMapCells_[field.row].first
                                                                              : pathMapCells_[field.row].second;
        case Kind::place: {
            if (field.row >= placeCells_.size()) return nullptr;
            const auto& cells = placeCells_[field.row];
            return field.column == PlaceDraft::Column::name ? cells.name
                   : field.column == PlaceDraft::Column::share ? cells.share
                                                               : cells.path;
        }
        default:
            return (smb ? smbEdits_ : sftpEdits_).value(static_cast<int>(field.kind), nullptr);
    }
}

std::optional<ConnectionForm::Field> ConnectionForm::fieldOf(const QWidget* widget) const {
    if (!widget) return std::nullopt;
    for (const auto* edits : {&sftpEdits_, &smbEdits_}) {
        for (auto it = edits->begin(); it != edits->end(); ++it) {
            if (it.value() == widget) return Field::of(static_cast<Kind>(it.key()));
        }
    }
    for (std::size_t i = 0; i < pathMapCells_.size(); ++i) {
        if (pathMapCells_[i].first == widget) return Field::pathMapCell(i, filekitcore::ServerPathMapRules::Side::zorvik);
        if (pathMapCells_[i].second == widget) return Field::pathMapCell(i, filekitcore::ServerPathMapRules::Side::server);
    }
    for (std::size_t i = 0; i < placeCells_.size(); ++i) {
        if (placeCells_[i].name == widget) return Field::placeCell(i, PlaceDraft::Column::name);
        if (placeCells_[i].share && placeCells_[i].share == widget) return Field::placeCell(i, PlaceDraft::Column::share);
        if (placeCells_[i].path == widget) return Field::placeCell(i, PlaceDraft::Column::path);
    }
    return std::nullopt;
}

QToolButton* ConnectionForm::shareChooser(std::size_t row) const {
    return row < placeCells_.size() ? placeCells_[row].chooser : nullptr;
}
QWidget* ConnectionForm::pathMapLine(std::size_t row) const { return row < pathMapLines_.size() ? pathMapLines_[row] : nullptr; }
QWidget* ConnectionForm::placeLine(std::size_t row) const { return row < placeCells_.size() ? placeCells_[row].line : nullptr; }

}  // namespace zorvik::appshell
