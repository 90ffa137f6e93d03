#include "PaneUI/Preview/PreviewPDFView.h"

#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfPageRenderer>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace zorvik::paneui {

namespace {

class PreviewPDFAccessible : public QAccessibleWidget {
public:
    explicit PreviewPDFAccessible(PreviewPDFView* view) : QAccessibleWidget(view, QAccessible::Grouping) {}

    QString text(QAccessible::Text t) const override {
        const auto* view = static_cast<const PreviewPDFView*>(widget());
        if (t == QAccessible::Value) return view->accessibilityValue().value_or(QString());
        if (t == QAccessible::Description) return view->accessibilityValueDescription().value_or(QString());
        return QAccessibleWidget::text(t);
    }
};

QAccessibleInterface* previewPDFAccessibleFactory(const QString&, QObject* object) {
    if (object && object->isWidgetType()) {
        if (auto* view = dynamic_cast<PreviewPDFView*>(object)) return new PreviewPDFAccessible(view);
    }
    return nullptr;
}

bool onMainThread(const QObject& object) { return QThread::currentThread() == object.thread(); }

}  // namespace

// The pages as the view lays them out: one below the other, centred, the document margins
// around them and the page spacing between them.
struct PreviewPDFView::Layout {
    std::vector<QRect> pages;
    int height = 0;
};

PreviewPDFView::PreviewPDFView(QWidget* parent) : QPdfView(parent) {
    static const bool installed = [] {
        QAccessible::installFactory(previewPDFAccessibleFactory);
        return true;
    }();
    (void)installed;
    setObjectName(QStringLiteral("zorv.preview.pdf"));
    setAccessibleName(paneUIString(commands::LocalizationValue("Vorschau")));
    setPageMode(PageMode::MultiPage);
    setZoomMode(ZoomMode::FitToWidth);
    setPageSpacing(pageGap);
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    viewport()->setContextMenuPolicy(Qt::NoContextMenu);
    setAcceptDrops(false);
    reapplyAppearance();
    QPointer<PreviewPDFView> weak(this);
    systemColorsObserver_ = ZorvikTheme::observeSystemColors([weak] {
        if (weak) weak->reapplyAppearance();
    });
    connect(this, &QPdfView::documentChanged, this, [this](QPdfDocument* document) {
        if (document) {
            connect(document, &QPdfDocument::statusChanged, this, [this] { makeWidgetsReadOnly(); });
        }
        makeWidgetsReadOnly();
    });
    connect(this, &QPdfView::zoomFactorChanged, this, [this] { makeWidgetsReadOnly(); });
    connect(this, &QPdfView::zoomModeChanged, this, [this] { makeWidgetsReadOnly(); });
    // The toolkit's view keeps a page image that was asked for at an earlier size of the view (the
    // document shown before the scroll bar took its width) and draws it scaled, slightly blurred,
    // without rendering the page again: a changed layout makes it render the shown pages anew. Asked
    // once per size, so that a size the renderer never meets cannot make it render for ever.
    if (auto* renderer = findChild<QPdfPageRenderer*>()) {
        connect(renderer, &QPdfPageRenderer::pageRendered, this,
                [this](int page, QSize size, const QImage&, QPdfDocumentRenderOptions, quint64) {
                    const QSize wanted = pageGeometry(page).size() * devicePixelRatioF();
                    if (wanted.isEmpty() || size == wanted || askedAgainFor_ == wanted) return;
                    askedAgainFor_ = wanted;
                    QMetaObject::invokeMethod(this, [this] {
                        setPageSpacing(pageGap + 1);
                        setPageSpacing(pageGap);
                    }, Qt::QueuedConnection);
                });
    }
}

PreviewPDFView::~PreviewPDFView() = default;

bool PreviewPDFView::hasPages() const {
    return document() && document()->status() == QPdfDocument::Status::Ready && document()->pageCount() > 0;
}

PreviewPDFView::Layout PreviewPDFView::layout() const {
    Layout result;
    if (!hasPages()) return result;
    QPdfDocument& doc = *document();
    const QScreen* screen = QGuiApplication::primaryScreen();
    const qreal resolution = (screen ? screen->logicalDotsPerInch() : 72.0) / 72.0;
    const QMargins margins = documentMargins();
    const int count = doc.pageCount();
    result.pages.reserve(static_cast<std::size_t>(count));
    int totalWidth = 0;
    for (int page = 0; page < count; ++page) {
        QSize size;
        if (zoomMode() == ZoomMode::FitToWidth) {
            size = QSizeF(doc.pagePointSize(page) * resolution).toSize();
            if (size.width() > 0) {
                size *= qreal(viewport()->width() - margins.left() - margins.right()) / qreal(size.width());
            }
        } else {
            size = QSizeF(doc.pagePointSize(page) * resolution * zoomFactor()).toSize();
        }
        totalWidth = std::max(totalWidth, size.width());
        result.pages.emplace_back(QPoint(0, 0), size);
    }
    totalWidth += margins.left() + margins.right();
    int y = margins.top();
    for (QRect& page : result.pages) {
        page.moveTopLeft(QPoint((std::max(totalWidth, viewport()->width()) - page.width()) / 2, y));
        y += page.height() + pageSpacing();
    }
    result.height = y + margins.bottom();
    return result;
}

QRect PreviewPDFView::pageGeometry(int index) const {
    const Layout l = layout();
    if (index < 0 || index >= static_cast<int>(l.pages.size())) return {};
    return l.pages[static_cast<std::size_t>(index)];
}

int PreviewPDFView::documentHeight() const { return layout().height; }

std::vector<int> PreviewPDFView::visiblePages() const {
    std::vector<int> shown;
    const Layout l = layout();
    const QRect visible(QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value()), viewport()->size());
    for (std::size_t i = 0; i < l.pages.size(); ++i) {
        if (l.pages[i].top() > visible.bottom()) break;
        if (l.pages[i].intersects(visible)) shown.push_back(static_cast<int>(i));
    }
    return shown;
}

std::optional<int> PreviewPDFView::currentPage() const {
    const Layout l = layout();
    if (l.pages.empty()) return std::nullopt;
    // The page whose area, with the spacing below it, holds the top of the visible area.
    const int top = verticalScrollBar()->value();
    for (std::size_t i = 0; i < l.pages.size(); ++i) {
        if (top < l.pages[i].bottom() + 1 + pageSpacing()) return static_cast<int>(i);
    }
    return static_cast<int>(l.pages.size()) - 1;
}

void PreviewPDFView::makeWidgetsReadOnly() {
    // The view draws form fields but never edits them, so a page is read-only as soon as it is
    // shown; each page is recorded once per document.
    for (int page : visiblePages()) readOnlyPages.insert(page);
}

std::optional<PDFPosition> PreviewPDFView::position() const {
    const auto page = currentPage();
    if (!page) return std::nullopt;
    const QRect area = pageGeometry(*page);
    const QSizeF points = document()->pagePointSize(*page);
    if (area.isEmpty() || points.isEmpty()) return std::nullopt;
    const double pixelsPerPoint = area.height() / points.height();
    PDFPosition result;
    result.pageIndex = *page;
    result.x = std::clamp((horizontalScrollBar()->value() - area.left()) / pixelsPerPoint, 0.0, points.width());
    result.y = std::clamp((verticalScrollBar()->value() - area.top()) / pixelsPerPoint, 0.0, points.height());
    if (zoomMode() != ZoomMode::FitToWidth) result.scale = zoomFactor();
    return result;
}

void PreviewPDFView::restore(const PDFPosition& saved) {
    if (!hasPages()) return;
    const int last = document()->pageCount() - 1;
    const int page = static_cast<int>(std::clamp<std::int64_t>(saved.pageIndex, 0, last));
    if (saved.scale) {
        setZoomMode(ZoomMode::Custom);
        setZoomFactor(*saved.scale);
    } else {
        setZoomMode(ZoomMode::FitToWidth);
    }
    const QRect area = pageGeometry(page);
    const QSizeF points = document()->pagePointSize(page);
    const double pixelsPerPoint = points.height() > 0 ? area.height() / points.height() : 1.0;
    horizontalScrollBar()->setValue(area.left() + static_cast<int>(std::lround(saved.x * pixelsPerPoint)));
    verticalScrollBar()->setValue(area.top() + static_cast<int>(std::lround(saved.y * pixelsPerPoint)));
    makeWidgetsReadOnly();
}

void PreviewPDFView::reapplyAppearance() {
    if (std::exchange(applyingAppearance_, true)) return;
    const QColor background = ZorvikTheme::cardBackground();
    QPalette p = palette();
    if (p.color(QPalette::Dark) != background || p.color(QPalette::Window) != background) {
        for (auto role : {QPalette::Dark, QPalette::Window, QPalette::Base}) p.setColor(role, background);
        setPalette(p);
    }
    viewport()->update();
    applyingAppearance_ = false;
}

std::optional<QString> PreviewPDFView::accessibilityValue() const {
    if (!onMainThread(*this) || !document()) return std::nullopt;
    const auto page = currentPage();
    const long long y = std::llround(static_cast<double>(verticalScrollBar()->value()));
    return QStringLiteral("page=%1 pages=%2 y=%3")
        .arg(page ? *page + 1 : 0)
        .arg(std::max(document()->pageCount(), 0))
        .arg(y);
}

std::optional<QString> PreviewPDFView::accessibilityValueDescription() const {
    if (!onMainThread(*this) || !document()) return std::nullopt;
    const auto page = currentPage();
    return paneUIString(commands::LocalizationValue(
        "Seite %lld von %lld",
        {std::to_string(page ? *page + 1 : 1), std::to_string(std::max(document()->pageCount(), 0))}));
}

bool PreviewPDFView::event(QEvent* event) {
    if (onKeyChord && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        if (KeyPressRouting::routeKeyEvent(*event, keyEquivalent_, *keyChords, onKeyChord, isChordBound, hasFocus(),
                                           [this](QKeyEvent* key) { keyPressEvent(key); }))
            return true;
    }
    return QPdfView::event(event);
}

void PreviewPDFView::keyPressEvent(QKeyEvent* event) {
    if (!onKeyChord) {
        QPdfView::keyPressEvent(event);
        return;
    }
    QPointer<PreviewPDFView> self(this);
    KeyPressRouting::enqueuePress(*keyChords, onKeyChord, *event, this, [self](QKeyEvent& key, bool) {
        if (self) self->QPdfView::keyPressEvent(&key);
    });
}

void PreviewPDFView::mousePressEvent(QMouseEvent* event) {
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    QPdfView::mousePressEvent(event);
}

void PreviewPDFView::focusInEvent(QFocusEvent* event) {
    QPdfView::focusInEvent(event);
    if (onBecomeFirstResponder) onBecomeFirstResponder();
}

void PreviewPDFView::contextMenuEvent(QContextMenuEvent* event) { event->accept(); }

void PreviewPDFView::scrollContentsBy(int dx, int dy) {
    QPdfView::scrollContentsBy(dx, dy);
    makeWidgetsReadOnly();
}

void PreviewPDFView::resizeEvent(QResizeEvent* event) {
    QPdfView::resizeEvent(event);
    makeWidgetsReadOnly();
}

void PreviewPDFView::paintEvent(QPaintEvent* event) {
    QPdfView::paintEvent(event);
    // White pages on a light card need an edge to be told apart.
    QPainter painter(viewport());
    painter.setPen(ZorvikTheme::color(ThemeRole::cardBorder));
    const QPoint origin(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const Layout l = layout();
    for (int page : visiblePages()) {
        painter.drawRect(l.pages[static_cast<std::size_t>(page)].translated(-origin).adjusted(-1, -1, 0, 0));
    }
}

void PreviewPDFView::changeEvent(QEvent* event) {
    QPdfView::changeEvent(event);
    if (event->type() == QEvent::StyleChange) reapplyAppearance();
}

}  // namespace zorvik::paneui
