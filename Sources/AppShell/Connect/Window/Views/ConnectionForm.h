#pragma once
// The editing form of the connection window: kind picker, the SFTP or SMB fields, the path map,
// the places editor, the password controls, the pane side and the effective ssh line. It keeps
// nothing of its own: every control shows the window model and writes back into it. Main thread
// only.

#include "AppShell/Connect/Window/ConnectionWindowModel.h"

#include <QHash>
#include <QWidget>

#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;

namespace zorvik::appshell {

class ConnectionForm final : public QWidget {
public:
    using Field = ConnectionWindowModel::Field;

    explicit ConnectionForm(ConnectionWindowModel& model, QWidget* parent = nullptr);

    // Brings every control in line with the model.
    void refresh();
    // The control that stands for a field of the form; null when there is none (a table row out
    // of range, a field the kind does not show).
    QWidget* widgetFor(const Field& field) const;
    // The field a control stands for.
    std::optional<Field> fieldOf(const QWidget* widget) const;

    QAbstractButton* sftpKindButton() const { return sftpKind_; }
    QAbstractButton* smbKindButton() const { return smbKind_; }
    QWidget* kindPicker() const { return kindPicker_; }
    QWidget* fieldGroup() const { return group_; }
    QCheckBox* savesPasswordToggle() const { return savesPassword_; }
    QPushButton* removePasswordButton() const { return removePassword_; }
    QComboBox* sidePicker() const { return side_; }
    QLabel* effectiveLine() const { return effective_; }
    QPushButton* removePathMapButton() const { return removePathMap_; }
    QPushButton* addPlaceButton() const { return addPlace_; }
    QPushButton* removePlaceButton() const { return removePlace_; }
    QPushButton* placeUpButton() const { return placeUp_; }
    QPushButton* placeDownButton() const { return placeDown_; }
    QPushButton* showSharesButton() const { return showShares_; }
    QLabel* placesHint() const { return placesHint_; }
    // The share chooser of a place row; null while there are no share choices.
    QToolButton* shareChooser(std::size_t row) const;
    // The line of a path-map or place row, which carries its highlight.
    QWidget* pathMapLine(std::size_t row) const;
    QWidget* placeLine(std::size_t row) const;
    // Whether a line of either table has the selection's fill.
    static bool isHighlighted(const QWidget* line);

private:
    QLineEdit* addField(QGridLayout& grid, int row, const char* label, const char* identifier, const char* tooltip);
    void rebuildPathMap();
    void rebuildPlaces();
    void highlight(QWidget& line, bool selected);
    void editSFTP(void (*write)(ConnectionDraft&, std::string), const QString& text);
    void editSMB(void (*write)(SMBDraft&, std::string), const QString& text);

    ConnectionWindowModel& model_;
    QWidget* kindPicker_ = nullptr;
    QAbstractButton* sftpKind_ = nullptr;
    QAbstractButton* smbKind_ = nullptr;
    QWidget* group_ = nullptr;
    QWidget* sftpFields_ = nullptr;
    QWidget* smbFields_ = nullptr;
    QHash<int, QLineEdit*> sftpEdits_;  // by Field::Kind
    QHash<int, QLineEdit*> smbEdits_;
    QWidget* pathMapRows_ = nullptr;
    std::vector<std::pair<QLineEdit*, QLineEdit*>> pathMapCells_;
    std::vector<QWidget*> pathMapLines_;
    std::vector<filekitcore::Uuid> pathMapIDs_;
    QPushButton* removePathMap_ = nullptr;
    QLabel* shareHeader_ = nullptr;
    QWidget* placeRows_ = nullptr;
    struct PlaceCells {
        QWidget* line = nullptr;
        QLineEdit* name = nullptr;
        QLineEdit* share = nullptr;
        QToolButton* chooser = nullptr;
        QLineEdit* path = nullptr;
    };
    std::vector<PlaceCells> placeCells_;
    std::vector<filekitcore::Uuid> placeIDs_;
    bool placesForSMB_ = false;
    std::vector<std::string> chooserNames_;
    QPushButton* addPlace_ = nullptr;
    QPushButton* removePlace_ = nullptr;
    QPushButton* placeUp_ = nullptr;
    QPushButton* placeDown_ = nullptr;
    QPushButton* showShares_ = nullptr;
    QLabel* placesHint_ = nullptr;
    QCheckBox* savesPassword_ = nullptr;
    QPushButton* removePassword_ = nullptr;
    QComboBox* side_ = nullptr;
    QLabel* effective_ = nullptr;
};

// Gives a widget its identifier as object name and accessible name.
void setIdentifier(QWidget& widget, const QString& identifier);
// Qt takes "&" in button and menu titles for a mnemonic; this keeps it as a character.
QString literalTitle(const std::string& text);

}  // namespace zorvik::appshell
