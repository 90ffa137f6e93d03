#pragma once
// The sheet that names the current rename rule as a preset: a name field, the note for the
// reserved name, "Abbrechen" and "OK". "OK" (the default button) is enabled only for a name that
// may be saved; saving hands the trimmed name on and closes the sheet, Escape and "Abbrechen"
// close it without saving. Window-modal on the head's window. Main thread only.

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace zorvik::appshell {

class PresetSaveSheet final : public QDialog {
public:
    // `save` takes the trimmed name.
    PresetSaveSheet(std::function<void(const std::string&)> save, QWidget* parent);

    // Saves when the name may be saved; otherwise nothing happens and the sheet stays.
    void savePreset();

    QLineEdit* nameField() const { return name_; }
    QLabel* reservedNote() const { return note_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    void refresh();

    std::function<void(const std::string&)> save_;
    QLineEdit* name_ = nullptr;
    QLabel* note_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace zorvik::appshell
