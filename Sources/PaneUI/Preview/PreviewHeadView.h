#pragma once
// The one-line head above a pane's preview, in place of its tab strip: the eye symbol, the file's
// name, type and size, the target of a link, and at the far end the switch between the file's
// representations (text or hex, with image or table in front where the file has that form). The
// owner writes the labels and the selection; the head reports the user's pick. Built in code
// only. Main thread.

#include "PaneUI/QuickView/PreviewHeadModel.h"

#include <QWidget>

#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace zorvik::commands {
struct Keymap;
}

namespace zorvik::paneui {

class ElidingLabel;
class SegmentedControl;

class PreviewHeadView final : public QWidget {
public:
    using Representation = PreviewHeadRepresentation;

    explicit PreviewHeadView(QWidget* parent = nullptr);

    // Told when the user picks a segment.
    std::function<void(Representation)> onSelectRepresentation;

    // Draws a head model: name, type, size, the link target ("→ " and the path, hidden without
    // one), and the switch with its leading segment (image before table) and the shown
    // representation selected; hidden for `none`.
    void apply(const PreviewHeadModel& model);
    // Sets up the switch for a leading segment (image or table) or none: labels, tooltip and
    // identifier; the same leading segment again changes nothing. The selection is the owner's.
    void applySegments(std::optional<Representation> leading);
    // The switch's action: the selected segment as a representation, stored and reported.
    void selectRepresentation();
    // The chords that the tooltip names (those bound to "as text" and "as hex", the preset's
    // where the map binds none).
    void setKeymap(const commands::Keymap& keymap);

    Representation representation() const { return representation_; }
    void setRepresentation(Representation representation) { representation_ = representation; }
    const std::optional<Representation>& leading() const { return leading_; }
    // The switch's tooltip as registered.
    const QString& switchTooltip() const { return tooltip_; }

    QLabel& symbol() const { return *symbol_; }
    ElidingLabel& nameLabel() const { return *nameLabel_; }
    ElidingLabel& typeLabel() const { return *typeLabel_; }
    ElidingLabel& sizeLabel() const { return *sizeLabel_; }
    ElidingLabel& linkLabel() const { return *linkLabel_; }
    SegmentedControl& segmented() const { return *segmented_; }

    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyTooltip();
    void tintSymbol();
    void keepShortTextsReadable();

    QLabel* symbol_ = nullptr;
    ElidingLabel* nameLabel_ = nullptr;
    ElidingLabel* typeLabel_ = nullptr;
    ElidingLabel* sizeLabel_ = nullptr;
    ElidingLabel* linkLabel_ = nullptr;
    SegmentedControl* segmented_ = nullptr;
    Representation representation_ = Representation::none;
    std::optional<Representation> leading_;
    std::string textChord_;
    std::string hexChord_;
    bool symbolTinted_ = false;
    bool linkFontSet_ = false;
    QString tooltip_;
};

}  // namespace zorvik::paneui
