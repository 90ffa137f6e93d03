#pragma once
// The head of the search window: the criteria form on a head card (where, by name, by content,
// and the advanced criteria behind "Erweitert"), the Start/Stopp and hand-over buttons and the
// line that says why a start was refused. Root, name pattern and hidden entries edit the store's
// query directly; the other criteria are edited in a draft that is read from the query when the
// head comes into view and written back after every change of it. Main thread only.

#include "AppShell/Search/SearchWindowRules.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFormLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QToolButton;

namespace zorvik::appshell {

class AppSettings;

class SearchCriteriaView final : public QWidget {
public:
    // Ends with the chosen folder, or none when the user cancelled; answers on the main thread.
    using ChooseFolder = std::function<void(std::function<void(std::optional<filekitcore::FSPath>)>)>;

    SearchCriteriaView(std::shared_ptr<commands::SearchWindowStore> store, AppSettings& settings,
                       ChooseFolder chooseFolder, std::function<void()> handOver, QWidget* parent = nullptr);
    ~SearchCriteriaView() override;

    // Reads the store's query into the draft; a change of the draft is written back.
    void load();
    const SearchDraft& draft() const { return draft_; }
    // The height the head needs at `width`.
    int fittingHeight(int width) const;

    // The controls, for the window and its tests.
    QLineEdit* rootField() const { return root_; }
    QPushButton* chooseButton() const { return choose_; }
    QLineEdit* nameField() const { return name_; }
    QLineEdit* contentField() const { return content_; }
    QCheckBox* regexBox() const { return regex_; }
    QCheckBox* caseBox() const { return case_; }
    QLabel* blockedNote() const { return blockedNote_; }
    QToolButton* disclosure() const { return disclosure_; }
    QLineEdit* minSizeField() const { return minSize_; }
    QComboBox* minUnitMenu() const { return minUnit_; }
    QLineEdit* maxSizeField() const { return maxSize_; }
    QComboBox* maxUnitMenu() const { return maxUnit_; }
    QCheckBox* afterBox() const { return afterEnabled_; }
    QDateEdit* afterPicker() const { return after_; }
    QCheckBox* beforeBox() const { return beforeEnabled_; }
    QDateEdit* beforePicker() const { return before_; }
    QSpinBox* depthStepper() const { return depth_; }
    QLabel* depthText() const { return depthText_; }
    QCheckBox* hiddenBox() const { return hidden_; }
    QLineEdit* capField() const { return cap_; }
    QPushButton* startButton() const { return start_; }
    QPushButton* handOverButton() const { return handOverButton_; }
    QLabel* validationLabel() const { return validation_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void build();
    void edit(const std::function<void(SearchDraft&)>& change);
    void showDraft();
    void refresh();
    void refreshAdvanced();
    void startOrStop();

    std::shared_ptr<commands::SearchWindowStore> store_;
    AppSettings& settings_;
    ChooseFolder chooseFolder_;
    std::function<void()> handOver_;
    SearchDraft draft_;
    bool wasBlocked_ = false;
    bool showing_ = false;  // the draft is being put into the controls

    QFormLayout* form_ = nullptr;
    QLineEdit* root_ = nullptr;
    QPushButton* choose_ = nullptr;
    QLineEdit* name_ = nullptr;
    QLineEdit* content_ = nullptr;
    QCheckBox* regex_ = nullptr;
    QCheckBox* case_ = nullptr;
    QLabel* blockedNote_ = nullptr;
    QToolButton* disclosure_ = nullptr;
    QLineEdit* minSize_ = nullptr;
    QComboBox* minUnit_ = nullptr;
    QLineEdit* maxSize_ = nullptr;
    QComboBox* maxUnit_ = nullptr;
    QCheckBox* afterEnabled_ = nullptr;
    QDateEdit* after_ = nullptr;
    QCheckBox* beforeEnabled_ = nullptr;
    QDateEdit* before_ = nullptr;
    QSpinBox* depth_ = nullptr;
    QLabel* depthText_ = nullptr;
    QCheckBox* hidden_ = nullptr;
    QLineEdit* cap_ = nullptr;
    QPushButton* start_ = nullptr;
    QPushButton* handOverButton_ = nullptr;
    QLabel* validation_ = nullptr;
    std::vector<QWidget*> firstSection_;
    std::vector<QWidget*> contentControls_;
    std::vector<QWidget*> advancedRows_;  // the field of each advanced row
    filekitcore::Subscription storeWatch_;
    filekitcore::Subscription settingsWatch_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace zorvik::appshell
