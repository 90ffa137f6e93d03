#pragma once
// The strip at the foot of a pane: on the leading side the summary or, on the active pane, the
// workspace's transient message with a hint or failure symbol in front; on the trailing side the
// remarks and the free space, in its long form when everything fits and its short form otherwise.
// The trailing side never truncates; the leading text gives way by whole words from its end. Main thread only.

#include "PaneUI/Themes/ContrastReapplying.h"
#include "FileKitCore/Concurrency/Observable.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace zorvik::paneui {

class ElidingLabel;

class StatusLineView final : public QWidget, public ContrastReapplying {
public:
    enum class MessageSymbolKind : std::uint8_t { none, hint, failure };

    static constexpr int lineHeight = 34;
    static constexpr int symbolSide = 14;

    explicit StatusLineView(QWidget* parent = nullptr);
    ~StatusLineView() override;

    // Every assignment renders, an unchanged one too.
    void setSummaryText(std::string text);
    void setFreeSpaceText(std::string text);
    void setFreeSpaceShortText(std::string text);
    // Renders only when the text changed.
    void setTransientText(std::optional<std::string> text);
    // A plain field: whoever changes it calls render().
    bool transientIsFailure = false;
    void render();

    // Accessibility identifiers (object names) of the leading and the trailing label.
    void setStatusIdentifier(std::optional<std::string> identifier);
    void setSpaceIdentifier(std::optional<std::string> identifier);
    void setPreviewStatusIdentified(bool identified);
    void setPreviewHighlightAccessibility(std::optional<std::string> text);

    void reapplyContrast() override;

    // The width of a text in the status font, rounded up; 0 for the empty text. Replaceable.
    std::function<double(const QString&)> measure;

    const std::string& summaryText() const { return summaryText_; }
    const std::optional<std::string>& transientText() const { return transientText_; }
    ElidingLabel& leadingLabel() const { return *leadingLabel_; }
    ElidingLabel& trailingLabel() const { return *trailingLabel_; }
    QWidget& messageSymbol() const;
    QWidget& highlightStateElement() const { return *highlightStateElement_; }
    MessageSymbolKind shownMessageSymbol() const { return shownMessageSymbol_; }
    bool showsShortFreeSpace() const { return showsShortFreeSpace_; }
    int edgeHeight() const { return edgeHeight_; }
    int renderCount() const { return renderCount_; }
    int measureCount() const { return measureCount_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    struct FormKey {
        int width;
        QString leading;
        std::string longText;
        int symbol;
        bool operator==(const FormKey&) const = default;
    };

    void updateFreeSpaceForm();
    void applyMessageSymbol();
    void layoutParts();
    double measuredWidth(const QString& text);
    int symbolSpace() const;

    ElidingLabel* leadingLabel_;
    ElidingLabel* trailingLabel_;
    class MessageSymbol* messageSymbol_;
    QWidget* highlightStateElement_;
    int edgeHeight_ = 1;
    bool showsShortFreeSpace_ = false;
    std::optional<FormKey> formKey_;
    std::optional<std::string> previewHighlightAccessibility_;
    bool previewStatusIdentified_ = false;
    std::optional<std::string> statusIdentifier_;
    std::optional<std::string> spaceIdentifier_;
    std::string summaryText_;
    std::string freeSpaceText_;
    std::string freeSpaceShortText_;
    std::optional<std::string> transientText_;
    MessageSymbolKind shownMessageSymbol_ = MessageSymbolKind::none;
    int renderCount_ = 0;
    int measureCount_ = 0;
    filekitcore::Subscription systemColorsObserver_;
};

}  // namespace zorvik::paneui
