#pragma once
// The type-to-find bubble at the bottom of a pane: "Suche: " and the text typed so far, in the
// mark colour when nothing matched. It starts hidden. Main thread only.

#include "FileKitCore/Concurrency/Observable.h"

#include <QWidget>

#include <optional>
#include <string>

class QLabel;

namespace zorvik::paneui {

class QuickSearchOverlay final : public QWidget {
public:
    explicit QuickSearchOverlay(QWidget* parent = nullptr);
    ~QuickSearchOverlay() override;

    // No text hides the bubble; a text shows it.
    void update(const std::optional<std::string>& text, bool isMiss);
    using QWidget::update;

    QLabel& label() const { return *label_; }
    bool isMiss() const { return isMiss_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    QLabel* label_;
    bool isMiss_ = false;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
