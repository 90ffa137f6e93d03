#pragma once
// The preview of a document that is not shown as text, table, PDF or media: the first of a
// picture Qt reads (scaled while reading where the format allows, animated ones moving), an SVG
// drawing, an HTML page (read-only, loading nothing and following no link), the first page of a
// PDF, the desktop's thumbnail, or else a card with the type's icon, the name, the type and the
// size. It reads the file on a worker; a new item or close() drops the load under way. Pictures
// start fitted into the view; actualSize(), zoomIn() and zoomOut() show them 1:1, 1.25 times
// larger and 1.25 times smaller. Built in code only. Main thread.

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

class QBuffer;
class QByteArray;
class QImage;
class QLabel;
class QMovie;
class QScrollArea;
class QStackedLayout;
class QTextBrowser;

namespace zorvik::preview {
class Thumbnails;
}

namespace zorvik::paneui {

class DocumentPreviewView final : public QWidget {
public:
    enum class Content : std::uint8_t { none, image, animation, svg, html, pdfPage, thumbnail, card };
    static constexpr double zoomFactorStep = 1.25;
    // HTML above this size shows as a thumbnail or card.
    static constexpr std::int64_t maxHTMLBytes = 4 * 1024 * 1024;

    explicit DocumentPreviewView(QWidget* parent = nullptr);
    ~DocumentPreviewView() override;

    // Shows the local file at `path` (bytes of the name kept), loading it anew.
    void setItem(const std::string& path);
    const std::optional<std::string>& item() const { return item_; }
    // Loads the item again, keeping the zoom.
    void refresh();
    // Drops the load under way and the item; shows nothing.
    void close();

    void actualSize();
    void zoomIn();
    void zoomOut();
    // The scale of the picture shown: none while it is fitted into the view.
    std::optional<double> zoomFactor() const { return scale_; }
    // The scale the picture is drawn at now (fitted or chosen).
    double effectiveScale() const;

    Content content() const { return content_; }
    bool isLoading() const { return loading_; }
    // The picture shown, at its loaded size (none for HTML and the card).
    const QImage& image() const;
    QTextBrowser* htmlView() const { return html_; }
    QLabel* cardNameLabel() const { return cardName_; }
    QLabel* cardTypeLabel() const { return cardType_; }
    QLabel* cardSizeLabel() const { return cardSize_; }

    // The desktop thumbnails; by default the shared cache, but never for view copies and the
    // temporary folder.
    std::shared_ptr<const preview::Thumbnails> thumbnails;
    // Called on the main thread after each finished load.
    std::function<void()> onLoaded;
    int loadCountForTesting = 0;

    struct Loaded;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class Canvas;
    void startLoad();
    void apply(std::unique_ptr<Loaded> loaded);
    void layoutPicture();

    std::optional<std::string> item_;
    std::uint64_t generation_ = 0;
    std::shared_ptr<std::stop_source> stop_;
    Content content_ = Content::none;
    bool loading_ = false;
    std::optional<double> scale_;

    QStackedLayout* stack_;
    QScrollArea* scroll_;
    Canvas* canvas_;
    QTextBrowser* html_;
    QWidget* card_;
    QLabel* cardIcon_;
    QLabel* cardName_;
    QLabel* cardType_;
    QLabel* cardSize_;
    // An animation plays from its bytes in memory; the three live together.
    std::unique_ptr<QByteArray> movieBytes_;
    std::unique_ptr<QBuffer> movieBuffer_;
    std::unique_ptr<QMovie> movie_;
};

}  // namespace zorvik::paneui
