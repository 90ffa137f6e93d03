#include "PaneUI/Preview/DocumentPreviewView.h"

#include "Commands/ByteSizeTexts.h"
#include "Commands/ContentTypeService.h"
#include "Commands/RemoteView/RemoteViewLayout.h"
#include "FileKitCore/Concurrency/WorkerPool.h"
#include "PaneUI/Preview/PDFLockCheck.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"
#include "Platform/XdgFolders.h"
#include "Preview/Thumbnails.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QMimeDatabase>
#include <QMovie>
#include <QPainter>
#include <QPdfDocument>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStringConverter>
#include <QSvgRenderer>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

using Content = DocumentPreviewView::Content;

struct DocumentPreviewView::Loaded {
    Content content = Content::card;
    QImage image;
    // The page of HTML, or the bytes of an animation.
    QByteArray bytes;
    QString name;
    QString type;
    QString size;
    QString iconName;
};

namespace {

// Pictures are read at most this large on their longer side; formats that can scale while they
// decode (JPEG) do so.
constexpr int maxPictureSide = 2048;
constexpr std::int64_t maxAnimationBytes = 64 * 1024 * 1024;
constexpr std::int64_t maxSVGBytes = 16 * 1024 * 1024;

// A descriptor of the regular file at `path`, or -1; never blocks on a FIFO or a device.
int openRegular(const std::string& path, struct stat& st) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return -1;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

std::string lastComponent(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string extensionOf(const std::string& name) {
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return {};
    return QString::fromUtf8(name.substr(dot + 1)).toLower().toStdString();
}

// The name as it is shown: bytes that are no UTF-8 replaced, line breaks and other controls as spaces.
QString displayName(const std::string& name) {
    QString shown = QString::fromUtf8(name);
    for (QChar& c : shown) {
        if (c.category() == QChar::Other_Control) c = QChar(u' ');
    }
    return shown;
}

QByteArray readAll(int fd, std::int64_t limit, const std::stop_token& stop) {
    QByteArray bytes;
    if (::lseek(fd, 0, SEEK_SET) < 0) return bytes;
    char buffer[65536];
    while (!stop.stop_requested()) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (bytes.size() + n > limit) return {};
        bytes.append(buffer, n);
    }
    return bytes;
}

QString hrefOf(const QXmlStreamAttributes& attributes) {
    for (const auto& a : attributes) {
        if (a.name() == u"href") return a.value().toString().trimmed();
    }
    return {};
}

// The drawing without its pictures from elsewhere: an <image> that is not inline data is left out,
// so that drawing it reads no other file and reaches no network.
QByteArray withoutOutsideImages(const QByteArray& svg) {
    QXmlStreamReader reader(svg);
    QByteArray out;
    QXmlStreamWriter writer(&out);
    int skipping = 0;
    while (!reader.atEnd()) {
        reader.readNext();
        if (reader.hasError()) return {};
        if (reader.tokenType() == QXmlStreamReader::DTD) continue;
        if (skipping > 0) {
            if (reader.isStartElement()) ++skipping;
            if (reader.isEndElement()) --skipping;
            continue;
        }
        if (reader.isStartElement() && reader.name() == u"image" &&
            !hrefOf(reader.attributes()).startsWith(QStringLiteral("data:"), Qt::CaseInsensitive)) {
            skipping = 1;
            continue;
        }
        writer.writeCurrentToken(reader);
    }
    return out;
}

bool looksLikeSVG(const std::string& extension, int fd) {
    if (extension == "svg") return true;
    char head[512];
    const ssize_t n = ::pread(fd, head, sizeof head, 0);
    if (n <= 0) return false;
    const std::string_view text(head, static_cast<std::size_t>(n));
    return text.find("<svg") != std::string_view::npos;
}

// Qt makes its image plug-ins when an image is first read, and making them is safe on the main
// thread only: a first read on a loading thread while the main thread reads its first symbol
// corrupts the heap. So the main thread makes them before any load starts.
void makeImagePluginsOnTheMainThread() {
    static const bool made = [] {
        QBuffer nothing;
        nothing.open(QIODevice::ReadOnly);
        QImageReader probe(&nothing);
        (void)probe.canRead();  // asks every plug-in, which makes each of them
        return true;
    }();
    (void)made;
}

QImage scaledToFit(const QImage& image) {
    if (image.width() <= maxPictureSide && image.height() <= maxPictureSide) return image;
    return image.scaled(maxPictureSide, maxPictureSide, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

bool readPicture(int fd, DocumentPreviewView::Loaded& out, std::int64_t size, const std::stop_token& stop) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead()) return false;
    const QByteArray format = reader.format();
    // Drawings and documents have their own roads.
    if (format == "svg" || format == "svgz" || format == "pdf") return false;
    if (reader.supportsAnimation() && reader.imageCount() != 1 && size <= maxAnimationBytes) {
        const QImage first = reader.read();
        if (first.isNull()) return false;
        QByteArray bytes = readAll(fd, maxAnimationBytes, stop);
        if (bytes.isEmpty()) return false;
        out.content = Content::animation;
        out.image = first;
        out.bytes = std::move(bytes);
        return true;
    }
    const QSize full = reader.size();
    if (full.isValid() && reader.supportsOption(QImageIOHandler::ScaledSize) &&
        (full.width() > maxPictureSide || full.height() > maxPictureSide)) {
        reader.setScaledSize(full.scaled(maxPictureSide, maxPictureSide, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (image.isNull()) return false;
    out.content = Content::image;
    out.image = scaledToFit(image);
    return true;
}

bool readSVG(int fd, DocumentPreviewView::Loaded& out, const std::stop_token& stop) {
    const QByteArray bytes = readAll(fd, maxSVGBytes, stop);
    if (bytes.isEmpty()) return false;
    const QByteArray clean = withoutOutsideImages(bytes);
    if (clean.isEmpty()) return false;
    QSvgRenderer renderer(clean);
    if (!renderer.isValid()) return false;
    QSize size = renderer.defaultSize();
    if (size.isEmpty()) size = QSize(512, 512);
    if (size.width() > maxPictureSide || size.height() > maxPictureSide)
        size = size.scaled(maxPictureSide, maxPictureSide, Qt::KeepAspectRatio);
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    painter.end();
    out.content = Content::svg;
    out.image = std::move(image);
    return true;
}

bool readPDFPage(int fd, DocumentPreviewView::Loaded& out) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) return false;
    // The document reads the file where it lies: a large one costs no buffer of its size.
    QPdfDocument document;
    document.load(&file);
    if (document.error() != QPdfDocument::Error::None || document.pageCount() < 1) {
        document.close();
        return false;
    }
    const QSizeF points = document.pagePointSize(0);
    if (points.isEmpty()) {
        document.close();
        return false;
    }
    const QSize size = (points * 2.0).toSize().boundedTo(QSize(maxPictureSide, maxPictureSide * 2));
    const QImage page = document.render(0, points.scaled(size, Qt::KeepAspectRatio).toSize());
    document.close();
    if (page.isNull()) return false;
    QImage image(page.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.drawImage(0, 0, page);
    painter.end();
    out.content = Content::pdfPage;
    out.image = std::move(image);
    return true;
}

void describe(const std::string& path, std::int64_t size, bool known, DocumentPreviewView::Loaded& out) {
    static const auto types = commands::ContentTypeService::system();
    const std::string name = lastComponent(path);
    out.name = displayName(name);
    // By the name: a guess from a few bytes names too many unknown files a picture.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(out.name, QMimeDatabase::MatchExtension);
    std::optional<std::string> description;
    const std::string extension = extensionOf(name);
    if (!extension.empty()) {
        if (auto type = types->typeForExtension(extension, commands::ContentTypeService::Base::data);
            type && !types->isDynamic(*type)) {
            description = types->localizedDescription(*type);
        }
    }
    if (!description) description = types->localizedDescription(mime.name().toStdString());
    out.type = description ? QString::fromStdString(*description) : mime.comment();
    out.iconName = mime.iconName();
    if (known) {
        static const commands::ByteSizeTexts sizes("de_DE");
        out.size = QString::fromStdString(sizes.format(size));
    }
}

std::unique_ptr<DocumentPreviewView::Loaded> load(const std::string& path, const preview::Thumbnails* thumbnails,
                                                  const std::stop_token& stop) {
    auto out = std::make_unique<DocumentPreviewView::Loaded>();
    struct stat st {};
    Descriptor file{openRegular(path, st)};
    const std::int64_t size = file.fd >= 0 ? static_cast<std::int64_t>(st.st_size) : 0;
    if (file.fd >= 0) {
        const std::string extension = extensionOf(lastComponent(path));
        const bool svg = looksLikeSVG(extension, file.fd);
        if (svg ? readSVG(file.fd, *out, stop) : readPicture(file.fd, *out, size, stop)) return out;
        if (stop.stop_requested()) return nullptr;
        if (!svg && (extension == "html" || extension == "htm" || extension == "xhtml") && size <= DocumentPreviewView::maxHTMLBytes) {
            out->bytes = readAll(file.fd, DocumentPreviewView::maxHTMLBytes, stop);
            if (!out->bytes.isEmpty() || size == 0) {
                out->content = Content::html;
                return out;
            }
        }
        if (stop.stop_requested()) return nullptr;
        if (PDFLockCheck::hasPDFHeader(path) && readPDFPage(file.fd, *out)) return out;
        if (stop.stop_requested()) return nullptr;
        if (thumbnails) {
            if (auto thumbnail = thumbnails->thumbnail(path, stop)) {
                const auto& t = thumbnail->image;
                out->image = QImage(t.rgba.data(), t.width, t.height, t.width * 4, QImage::Format_RGBA8888).copy();
                out->content = Content::thumbnail;
                return out;
            }
        }
        if (stop.stop_requested()) return nullptr;
    }
    out->content = Content::card;
    describe(path, size, file.fd >= 0, *out);
    return out;
}

// An HTML view that loads nothing: no pictures, style sheets or frames from files or the network.
class SealedBrowser final : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

std::vector<std::string> privateFolders() {
    std::vector<std::string> folders;
    auto xdg = platform::XdgFolders::fromEnvironment();
    const std::string caches = xdg ? xdg->cacheHome.string() : std::string("/tmp");
    folders.push_back(commands::RemoteViewLayout::root(caches, std::string(commands::RemoteViewLayout::bundleID)));
    folders.push_back(QDir::tempPath().toStdString());
    return folders;
}

}  // namespace

// The picture, drawn centred at the view's scale.
class DocumentPreviewView::Canvas final : public QWidget {
public:
    explicit Canvas(QWidget* parent) : QWidget(parent) {}
    QImage image;
    double scale = 1;

    QSize scaledSize() const {
        return QSize(std::max(1, static_cast<int>(std::lround(image.width() * scale))),
                     std::max(1, static_cast<int>(std::lround(image.height() * scale))));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        if (image.isNull()) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, scale < 1.0);
        const QSize s = scaledSize();
        const QRect target((width() - s.width()) / 2, (height() - s.height()) / 2, s.width(), s.height());
        painter.drawImage(target, image);
    }
};

DocumentPreviewView::DocumentPreviewView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("zorv.preview.quicklook"));
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(paneUIString(commands::LocalizationValue("Vorschau")));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, ZorvikTheme::cardBackground());
    setPalette(p);

    scroll_ = new QScrollArea;
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidgetResizable(false);
    scroll_->setAlignment(Qt::AlignCenter);
    scroll_->viewport()->setAutoFillBackground(false);
    canvas_ = new Canvas(scroll_);
    scroll_->setWidget(canvas_);

    html_ = new SealedBrowser;
    html_->setFrameShape(QFrame::NoFrame);
    html_->setOpenLinks(false);
    html_->setOpenExternalLinks(false);
    html_->setReadOnly(true);
    html_->setUndoRedoEnabled(false);
    html_->setFocusPolicy(Qt::NoFocus);

    card_ = new QWidget;
    auto* column = new QVBoxLayout(card_);
    column->setAlignment(Qt::AlignCenter);
    column->setSpacing(6);
    cardIcon_ = new QLabel;
    cardIcon_->setAlignment(Qt::AlignCenter);
    cardName_ = new QLabel;
    cardType_ = new QLabel;
    cardSize_ = new QLabel;
    for (QLabel* label : {cardName_, cardType_, cardSize_}) {
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignHCenter);
        label->setWordWrap(true);
        label->setFont(ZorvikTheme::bodyFont());
        label->setMaximumWidth(420);
    }
    cardName_->setFont(ZorvikTheme::bodyBoldFont());
    QPalette hidden = cardType_->palette();
    hidden.setColor(QPalette::WindowText, ZorvikTheme::hidden());
    cardType_->setPalette(hidden);
    cardSize_->setPalette(hidden);
    column->addWidget(cardIcon_, 0, Qt::AlignHCenter);
    column->addWidget(cardName_, 0, Qt::AlignHCenter);
    column->addWidget(cardType_, 0, Qt::AlignHCenter);
    column->addWidget(cardSize_, 0, Qt::AlignHCenter);

    auto* host = new QWidget;
    stack_ = new QStackedLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->addWidget(host);
    stack_->addWidget(scroll_);
    stack_->addWidget(html_);
    stack_->addWidget(card_);
    stack_->setCurrentIndex(0);

    // One factory for every view: it reads the installed thumbnailers when it is made.
    static const auto shared = std::make_shared<const preview::Thumbnails>(privateFolders());
    thumbnails = shared;
}

DocumentPreviewView::~DocumentPreviewView() {
    if (stop_) stop_->request_stop();
    if (movie_) movie_->stop();
}

void DocumentPreviewView::setItem(const std::string& path) {
    item_ = path;
    scale_.reset();
    startLoad();
}

void DocumentPreviewView::refresh() {
    if (item_) startLoad();
}

void DocumentPreviewView::close() {
    if (stop_) stop_->request_stop();
    stop_.reset();
    ++generation_;
    item_.reset();
    loading_ = false;
    content_ = Content::none;
    if (movie_) movie_->stop();
    movie_.reset();
    movieBuffer_.reset();
    movieBytes_.reset();
    canvas_->image = QImage();
    html_->clear();
    stack_->setCurrentIndex(0);
}

void DocumentPreviewView::startLoad() {
    if (stop_) stop_->request_stop();
    stop_ = std::make_shared<std::stop_source>();
    const std::uint64_t generation = ++generation_;
    loading_ = true;
    QPointer<DocumentPreviewView> self(this);
    auto source = thumbnails;
    static auto& pool = filekitcore::WorkerPool::lifelong("docpreview", 4);
    makeImagePluginsOnTheMainThread();
    pool.submit([self, generation, path = *item_, source, stop = stop_] {
        auto loaded = load(path, source.get(), stop->get_token());
        if (!loaded || stop->stop_requested()) return;
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, generation, loaded = std::shared_ptr<Loaded>(std::move(loaded))]() mutable {
                if (!self || self->generation_ != generation) return;
                self->apply(std::make_unique<Loaded>(std::move(*loaded)));
            },
            Qt::QueuedConnection);
    });
}

void DocumentPreviewView::apply(std::unique_ptr<Loaded> loaded) {
    loading_ = false;
    ++loadCountForTesting;
    if (movie_) movie_->stop();
    movie_.reset();
    movieBuffer_.reset();
    movieBytes_.reset();
    content_ = loaded->content;
    switch (content_) {
        case Content::html: {
            auto encoding = QStringConverter::encodingForHtml(loaded->bytes);
            QStringDecoder decoder(encoding.value_or(QStringConverter::Utf8));
            html_->setHtml(decoder.decode(loaded->bytes));
            stack_->setCurrentWidget(html_);
            break;
        }
        case Content::card: {
            const QIcon icon = QIcon::fromTheme(loaded->iconName, QIcon::fromTheme(QStringLiteral("text-x-generic")));
            cardIcon_->setPixmap(icon.pixmap(64, 64));
            cardName_->setText(loaded->name);
            // A short name stays on one line; a long one wraps within the card's width.
            cardName_->setMinimumWidth(std::min(cardName_->maximumWidth(),
                                                cardName_->fontMetrics().horizontalAdvance(loaded->name) + 2));
            cardType_->setText(loaded->type);
            cardSize_->setText(loaded->size);
            cardSize_->setVisible(!loaded->size.isEmpty());
            stack_->setCurrentWidget(card_);
            break;
        }
        case Content::animation: {
            canvas_->image = loaded->image;
            movieBytes_ = std::make_unique<QByteArray>(std::move(loaded->bytes));
            movieBuffer_ = std::make_unique<QBuffer>(movieBytes_.get());
            movieBuffer_->open(QIODevice::ReadOnly);
            movie_ = std::make_unique<QMovie>(movieBuffer_.get());
            QObject::connect(movie_.get(), &QMovie::frameChanged, this, [this] {
                if (!movie_) return;
                canvas_->image = movie_->currentImage();
                canvas_->update();
            });
            movie_->start();
            stack_->setCurrentWidget(scroll_);
            layoutPicture();
            break;
        }
        default:
            canvas_->image = std::move(loaded->image);
            stack_->setCurrentWidget(scroll_);
            layoutPicture();
            break;
    }
    if (onLoaded) onLoaded();
}

const QImage& DocumentPreviewView::image() const { return canvas_->image; }

double DocumentPreviewView::effectiveScale() const {
    if (scale_) return *scale_;
    const QImage& image = canvas_->image;
    if (image.isNull()) return 1;
    const QSize view = scroll_->maximumViewportSize();
    const double fit = std::min(static_cast<double>(view.width()) / image.width(),
                                static_cast<double>(view.height()) / image.height());
    return std::clamp(fit, 0.01, 1.0);
}

void DocumentPreviewView::layoutPicture() {
    canvas_->scale = effectiveScale();
    const QSize scaled = canvas_->image.isNull() ? QSize(1, 1) : canvas_->scaledSize();
    canvas_->resize(scaled.expandedTo(scroll_->maximumViewportSize()));
    canvas_->update();
}

void DocumentPreviewView::actualSize() {
    if (content_ == Content::html) {
        html_->setFont(ZorvikTheme::bodyFont());
        return;
    }
    scale_ = 1.0;
    layoutPicture();
}

void DocumentPreviewView::zoomIn() {
    if (content_ == Content::html) {
        html_->zoomIn(1);
        return;
    }
    scale_ = std::min(effectiveScale() * zoomFactorStep, 32.0);
    layoutPicture();
}

void DocumentPreviewView::zoomOut() {
    if (content_ == Content::html) {
        html_->zoomOut(1);
        return;
    }
    scale_ = std::max(effectiveScale() / zoomFactorStep, 0.01);
    layoutPicture();
}

void DocumentPreviewView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (content_ != Content::none && content_ != Content::html && content_ != Content::card) layoutPicture();
}

}  // namespace zorvik::paneui
