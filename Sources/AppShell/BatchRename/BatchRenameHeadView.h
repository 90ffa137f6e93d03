#pragma once
// The head of the batch-rename window, where the rule is edited: the "Muster" card (name and
// extension patterns, the placeholder legend, quick placeholder buttons, the counter), the
// "Suchen und Ersetzen" card (search, replace, three switches, the case mode), and below them
// Start / "Neu prüfen" / "Zurücksetzen", the presets menu and the store's error and hint lines.
//
// Every control writes the store's rule through a binding that drops unchanged values, and shows
// whatever rule the store holds. Placeholders go in at the caret the head remembers for each
// pattern field (in UTF-16 units, as the fields count), into the field that had focus last.
// Main thread only.

#include "AppShell/Help/HelpTopic.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QPointer>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QToolButton;

namespace zorvik::commands {
class BatchRenameStore;
}

namespace zorvik::appshell {

class PatternLegendPopover;
class PresetSaveSheet;

class BatchRenameHeadView final : public QWidget {
public:
    enum class Field : std::uint8_t { name, ext };
    using OpenHelp = std::function<void(HelpTopic, std::optional<std::string>)>;

    static constexpr std::array<std::string_view, 5> placeholders{"[N]", "[E]", "[C]", "[d]", "[P]"};
    static constexpr int minimumHeight = 200;
    static constexpr int labelWidth = 80;
    static constexpr int counterWidth = 52;

    BatchRenameHeadView(std::shared_ptr<commands::BatchRenameStore> store, std::function<void()> close,
                        OpenHelp openHelp, QWidget* parent = nullptr);
    ~BatchRenameHeadView() override;

    // Inserts `token` into the pattern field that had focus last, at its remembered caret.
    void insert(std::string_view token);
    // "Start": awaits the store's start and closes the window when a job was handed over.
    void start();
    // Opens the save sheet with an empty name.
    void openSaveSheet();
    // Opens the legend, or closes it when it is open.
    void toggleLegend();
    // Reads the store's preset names into the menu (also done each time the menu opens).
    void refreshPresetMenu();
    // The height the head needs at `width`, at least 200.
    int fittingHeight(int width) const;

    Field lastFocused() const { return lastFocused_; }
    std::optional<std::int64_t> rememberedCaret(Field field) const;

    // The controls, for the window and tests.
    QLineEdit* patternField(Field field) const { return field == Field::name ? name_ : ext_; }
    QToolButton* legendButton() const { return legendButton_; }
    const std::vector<QToolButton*>& placeholderButtons() const { return placeholderButtons_; }
    QLineEdit* counterStartField() const { return counterStart_; }
    QLineEdit* counterStepField() const { return counterStep_; }
    QLineEdit* counterDigitsField() const { return counterDigits_; }
    QLineEdit* searchField() const { return search_; }
    QLineEdit* replaceField() const { return replace_; }
    QCheckBox* regexBox() const { return regex_; }
    QCheckBox* includesExtensionBox() const { return includesExtension_; }
    QCheckBox* ignoreCaseBox() const { return ignoreCase_; }
    QComboBox* caseMenu() const { return caseMode_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* recheckButton() const { return recheck_; }
    QPushButton* resetButton() const { return reset_; }
    QToolButton* presetsButton() const { return presets_; }
    QMenu* presetMenu() const { return presetMenu_; }
    QLabel* errorLine() const { return error_; }
    QLabel* hintLine() const { return hint_; }
    // The open save sheet and legend, or null.
    PresetSaveSheet* saveSheet() const;
    PatternLegendPopover* legend() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    QWidget* patternCard();
    QWidget* searchCard();
    QWidget* buttonsBlock();
    void showRule();
    void showState();
    void paintRoles();
    void rememberCaret(Field field);
    void restoreCaret(std::int64_t offset, Field field);
    void startIfEnabled();

    std::shared_ptr<commands::BatchRenameStore> store_;
    std::function<void()> close_;
    OpenHelp openHelp_;
    Field lastFocused_ = Field::name;
    std::map<Field, std::int64_t> caret_;
    const void* caretWindow_ = nullptr;
    std::optional<Field> focus_;
    bool showing_ = false;  // the store's rule is being put into the controls

    QLineEdit* name_ = nullptr;
    QLineEdit* ext_ = nullptr;
    QToolButton* legendButton_ = nullptr;
    std::vector<QToolButton*> placeholderButtons_;
    QLineEdit* counterStart_ = nullptr;
    QLineEdit* counterStep_ = nullptr;
    QLineEdit* counterDigits_ = nullptr;
    QLineEdit* search_ = nullptr;
    QLineEdit* replace_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QCheckBox* includesExtension_ = nullptr;
    QCheckBox* ignoreCase_ = nullptr;
    QComboBox* caseMode_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* recheck_ = nullptr;
    QPushButton* reset_ = nullptr;
    QToolButton* presets_ = nullptr;
    QMenu* presetMenu_ = nullptr;
    QLabel* error_ = nullptr;
    QLabel* hint_ = nullptr;
    QPointer<PresetSaveSheet> saveSheet_;
    QPointer<PatternLegendPopover> legend_;
    std::vector<std::pair<QWidget*, int>> roleColoured_;  // widget, ThemeRole
    filekitcore::Subscription storeWatch_;
    filekitcore::Subscription themeWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik::appshell
