#include "PaneUI/Compare/QuickLookPairView.h"

#include "Commands/ContentTypeService.h"
#include "Commands/Pane/Rows/RowFormatter.h"
#include "FileKitCore/Paths/FileItem.h"
#include "PaneUI/Editor/Compare/CompareTextView.h"
#include "PaneUI/Preview/DocumentPreviewView.h"
#include "PaneUI/Preview/PDFLockCheck.h"
#include "PaneUI/Themes/PaneUIText.h"
#include "PaneUI/Themes/ThemeFonts.h"
#include "PaneUI/Themes/ZorvikTheme.h"

#include <QBoxLayout>
#include <QFile>
#include <QImageReader>
#include <QLabel>

namespace zorvik::paneui {

namespace quick_look_pair {

QString qs(const std::string& text) { return QString::fromStdString(text); }

void colour(QLabel* label, ThemeRole role) {
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, ZorvikTheme::color(role));
    label->setPalette(palette);
}

QLabel* makeLabel(QWidget* parent, bool wraps) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);  // names are never markup
    label->setWordWrap(wraps);
    label->setMinimumWidth(0);
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    return label;
}

void fill(QWidget* view, QWidget* container) {
    auto* layout = static_cast<QVBoxLayout*>(container->layout());
    layout->addWidget(view);
}

// The name's type by the text after its last dot, as data.
std::optional<std::string> typeOfName(const std::string& name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == name.size()) return std::nullopt;
    static const auto types = commands::ContentTypeService::system();
    return types->typeForExtension(std::string_view(name).substr(dot + 1), commands::ContentTypeService::Base::data);
}

bool nameConforms(const std::string& name, commands::ContentTypeService::Base base) {
    static const auto types = commands::ContentTypeService::system();
    const auto type = typeOfName(name);
    return type && types->conforms(*type, base);
}

std::string lastComponent(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace quick_look_pair

using namespace quick_look_pair;

// --- Standard host -----------------------------------------------------------------------------

QuickLookPreviewHost::QuickLookPreviewHost(QWidget* view) : view_(view ? view : new QWidget) {
    auto* layout = new QVBoxLayout(view_);
    layout->setContentsMargins(0, 0, 0, 0);
}

QuickLookPreviewHost::~QuickLookPreviewHost() {
    close();
    // A view no container took over is the host's own.
    if (!view_->parent()) delete view_;
}

void QuickLookPreviewHost::show(const std::string& url) {
    close();
    preview_ = new DocumentPreviewView(view_);
    view_->layout()->addWidget(preview_);
    preview_->setItem(url);
}

void QuickLookPreviewHost::close() {
    if (!preview_) return;
    preview_->close();
    view_->layout()->removeWidget(preview_);
    delete preview_;
    preview_ = nullptr;
}

// --- Pair view ---------------------------------------------------------------------------------

QuickLookPairView::QuickLookPairView(bool showsPreviews, MakeHost makeHost, QWidget* parent)
    : QWidget(parent), showsPreviews_(showsPreviews), makeHost_(std::move(makeHost)) {
    if (!makeHost_) makeHost_ = [] { return std::make_unique<QuickLookPreviewHost>(); };
    setObjectName(showsPreviews ? QStringLiteral("zorv.compare.detail.quicklook")
                                : QStringLiteral("zorv.compare.detail.metadata"));

    leftTitle_ = makeLabel(this, false);
    rightTitle_ = makeLabel(this, false);
    leftInfo_ = makeLabel(this, true);
    rightInfo_ = makeLabel(this, true);
    leftPreview_ = new QWidget(this);
    rightPreview_ = new QWidget(this);
    leftLockNote_ = makeLabel(leftPreview_, true);
    rightLockNote_ = makeLabel(rightPreview_, true);
    leftInfo_->setObjectName(QStringLiteral("zorv.compare.detail.leftInfo"));
    rightInfo_->setObjectName(QStringLiteral("zorv.compare.detail.rightInfo"));
    leftLockNote_->setObjectName(QStringLiteral("zorv.compare.detail.leftLockNote"));
    rightLockNote_->setObjectName(QStringLiteral("zorv.compare.detail.rightLockNote"));

    for (QLabel* title : {leftTitle_, rightTitle_}) {
        title->setFont(ZorvikTheme::bodyBoldFont());
        colour(title, ThemeRole::text);
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    }
    for (QLabel* info : {leftInfo_, rightInfo_}) {
        info->setFont(ZorvikTheme::captionFont());
        colour(info, ThemeRole::hidden);
    }
    for (auto [note, container] : {std::pair{leftLockNote_, leftPreview_}, std::pair{rightLockNote_, rightPreview_}}) {
        note->setFont(ZorvikTheme::captionFont());
        colour(note, ThemeRole::hidden);
        note->setAlignment(Qt::AlignCenter);
        note->hide();
        auto* layout = new QVBoxLayout(container);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addStretch(1);
        layout->addWidget(note);
        layout->addStretch(1);
        container->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    }

    auto column = [this](QLabel* title, QWidget* preview, QLabel* info) {
        auto* box = new QVBoxLayout;
        box->setSpacing(6);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(title);
        if (showsPreviews_) {
            box->addWidget(preview, 1);
        } else {
            preview->hide();
        }
        box->addWidget(info);
        if (!showsPreviews_) box->addStretch(1);
        return box;
    };
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(4);
    row->addLayout(column(leftTitle_, leftPreview_, leftInfo_), 1);
    row->addWidget(new CompareDividerView(this));
    row->addLayout(column(rightTitle_, rightPreview_, rightInfo_), 1);
}

QuickLookPairView::~QuickLookPairView() { closePreviews(); }

void QuickLookPairView::closePreviews() {
    for (auto& host : hosts_) {
        host->close();
        QWidget* view = host->view();
        if (view && view->parentWidget()) {
            view->parentWidget()->layout()->removeWidget(view);
            view->setParent(nullptr);
        }
    }
    hosts_.clear();
}

void QuickLookPairView::show(const Side& left, const Side& right) {
    closePreviews();
    for (QLabel* note : {leftLockNote_, rightLockNote_}) {
        note->clear();
        note->hide();
    }
    auto joined = [](const std::vector<std::string>& lines) {
        std::string out;
        for (const auto& line : lines) out += (out.empty() ? "" : "\n") + line;
        return qs(out);
    };
    leftTitle_->setText(qs(left.title));
    rightTitle_->setText(qs(right.title));
    leftInfo_->setText(joined(left.info));
    rightInfo_->setText(joined(right.info));
    if (!showsPreviews_) return;
    showSide(left, leftPreview_, leftLockNote_);
    showSide(right, rightPreview_, rightLockNote_);
}

void QuickLookPairView::showSide(const Side& side, QWidget* container, QLabel* lockNote) {
    if (!side.url) return;
    if (side.locked) {
        lockNote->setText(paneUIString("Dieses PDF ist passwortgeschützt."));
        lockNote->show();
        return;
    }
    std::unique_ptr<CompareQuickLookHosting> host = makeHost_();
    if (!host) return;
    QWidget* view = host->view();
    lockNote->hide();
    // The preview takes the whole container; the lock note stays out of the way.
    static_cast<QVBoxLayout*>(container->layout())->insertWidget(0, view, 100);
    CompareQuickLookHosting* shown = host.get();
    hosts_.push_back(std::move(host));
    shown->show(*side.url);
}

std::vector<std::string> QuickLookPairView::infoLines(const filekitcore::FileItem& item, std::optional<QSize> pixelSize,
                                                      const commands::RowFormatter& formatter,
                                                      std::optional<bool> contentChecked) {
    std::vector<std::string> lines;
    lines.push_back(paneUIResolved("Größe: ") + formatter.size(item, std::nullopt));
    lines.push_back(paneUIResolved("Geändert: ") + formatter.date(item));
    if (pixelSize) {
        lines.push_back(
            paneUIResolved({"%lld × %lld Pixel", {std::to_string(pixelSize->width()), std::to_string(pixelSize->height())}}));
    }
    if (contentChecked) lines.push_back(paneUIResolved(*contentChecked ? "Inhalt geprüft" : "Inhalt nicht geprüft"));
    return lines;
}

std::optional<QSize> QuickLookPairView::pixelSize(const std::string& url, const std::string& name) {
    if (!nameConforms(name, commands::ContentTypeService::Base::image)) return std::nullopt;
    QFile file(qs(url));
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&file);
    const QSize size = reader.size();  // from the header
    if (!size.isValid() || size.isEmpty()) return std::nullopt;
    return size;
}

bool QuickLookPairView::isLockedPDF(const std::string& url) {
    const bool looksPDF =
        nameConforms(lastComponent(url), commands::ContentTypeService::Base::pdf) || PDFLockCheck::hasPDFHeader(url);
    return looksPDF && PDFLockCheck::isLocked(url);
}

}  // namespace zorvik::paneui
