#pragma once
// The side-by-side compare and merge view. An owner (the editor's save conflict, the folder
// comparison's detail) shows a configuration and two texts; the view shows both versions with
// every difference coloured and row by row aligned, steps through the differences, lets the user
// pick a side per difference in merge mode, and ends with one decision, reported once per show
// through the callbacks. Texts over 256 KiB together are compared on a worker thread, cancellably,
// while the view stays usable. Main thread only.

#include "PaneUI/Compare/CompareViewConfig.h"
#include "PaneUI/Themes/AppearanceReapplying.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace zorvik::commands {
struct CommandID;
class KeyChord;
struct Keymap;
struct ConflictDecision;
}  // namespace zorvik::commands
namespace zorvik::filekitcore {
class MainQueue;
struct FileTimestamp;
}  // namespace zorvik::filekitcore

namespace zorvik::paneui {

struct EditorLocationLabel;
struct EditorMergeOffer;

class EditorCompareView final : public QWidget, public AppearanceReapplying {
public:
    // Builds above this many UTF-8 bytes (both texts together) run on a worker thread.
    static constexpr std::int64_t inlineBuildLimit = 262'144;

    explicit EditorCompareView(QWidget* parent = nullptr);
    ~EditorCompareView() override;

    // The final decision for the editor.
    std::function<void(commands::ConflictDecision)> onDecision;
    // The id of the decision button that ended the comparison.
    std::function<void(const std::string& id)> onChoice;
    // The composed merge and the side of the button that applied it.
    std::function<void(commands::CompareSide side, const std::string& text)> onMerge;
    // The command a chord runs (default: the built-in key map's) and the key map whose chords the
    // hints name (default: the built-in one).
    std::function<std::optional<commands::CommandID>(const commands::KeyChord&)> chordCommand;
    std::function<commands::Keymap()> keymap;

    // Where background results come back; by default the view's own queue over the event loop.
    // The queue must outlive every build the view starts.
    void setMainQueue(filekitcore::MainQueue& queue);

    // Starts a new comparison; without `right` the right side is absent.
    void show(const CompareViewConfig& config, std::string left, std::optional<std::string> right);
    // A save conflict: the user's text against the file on disk (absent when it is gone).
    void show(const std::string& fileName, std::string mine, std::optional<std::string> theirs,
              const std::optional<filekitcore::FileTimestamp>& modified, const EditorLocationLabel& location,
              const std::optional<EditorMergeOffer>& merge);
    using QWidget::show;

    // Performs the decision button `id`, as a click on it would.
    void decide(const std::string& id);
    // The first cancel button's id; owners leave a comparison by deciding it.
    std::optional<std::string> cancelID() const;

    bool isActive() const;
    bool isComputing() const;
    bool isMerging() const;
    std::size_t differenceCount() const;
    std::optional<std::size_t> currentDifference() const;
    // Moves the current difference by `delta`, wrapping around.
    void step(int delta);

    void reapplyAppearance() override;
    // None: a narrow window clips the view instead of growing.
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Accepts a shortcut override for a key the view would take itself.
    bool claimsShortcut(QEvent* event);

    struct State;
    std::unique_ptr<State> d_;
};

}  // namespace zorvik::paneui
