#pragma once
// The main window's class: it names the help topic of what has the focus, carries the location
// shown in its title, links to the toolbar's symbol strip and keeps a minimum frame size. The
// strip is part of the content here, so the content minimum is the frame minimum less the window
// decoration alone.

#include "AppShell/Help/HelpTopicProviding.h"

#include <QMainWindow>
#include <QSize>

#include <functional>
#include <memory>
#include <optional>

class QAction;

namespace zorvik::appshell {

class SymbolStrip;

class MainWindow : public QMainWindow, public HelpTopicProviding {
    Q_OBJECT
    Q_PROPERTY(QString titleLocation READ titleLocation WRITE setTitleLocation NOTIFY titleLocationChanged)
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // The provider's topic, else the panes' one.
    HelpTopic helpTopic() const override;
    std::function<HelpTopic()> topicProvider;

    QString titleLocation() const { return titleLocation_; }
    // Tells observers only when the text changes.
    void setTitleLocation(const QString& location);

    std::shared_ptr<SymbolStrip> symbolStrip() const { return symbolStrip_.lock(); }
    void setSymbolStrip(const std::weak_ptr<SymbolStrip>& strip);

    const std::optional<QSize>& minimumFrameSize() const { return minimumFrameSize_; }
    void setMinimumFrameSize(std::optional<QSize> size);
    // The decoration round the content (frame size less content size); 0 until the window is
    // mapped. Replaceable for tests.
    std::function<QSize()> measureDecoration;
    void updateContentMinSize();

    // The toolbar items of the menu act on the symbol strip.
    void toggleToolbarShown();
    void runToolbarCustomizationPalette();
    // Titles and enables the toolbar items; false for any other item and without a strip.
    bool validateMenuItem(QAction& item);

Q_SIGNALS:
    void titleLocationChanged(const QString& location);

private:
    QString titleLocation_;
    std::weak_ptr<SymbolStrip> symbolStrip_;
    std::optional<QSize> minimumFrameSize_;
};

}  // namespace zorvik::appshell
