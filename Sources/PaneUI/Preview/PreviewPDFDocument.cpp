#include "PaneUI/Preview/PreviewPDFDocument.h"

#include <QBuffer>
#include <QPdfDocument>
#include <QString>

namespace zorvik::paneui {

PreviewPDFDocument::PreviewPDFDocument(std::vector<std::uint8_t> bytes)
    : bytes_(std::move(bytes)),
      view_(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes_.data()), static_cast<qsizetype>(bytes_.size()))),
      buffer_(std::make_unique<QBuffer>(&view_)),
      document_(std::make_unique<QPdfDocument>()) {
    open();
}

PreviewPDFDocument::~PreviewPDFDocument() {
    // The document reads from the buffer until it is closed.
    document_->close();
}

void PreviewPDFDocument::open() {
    buffer_->close();
    if (!buffer_->open(QIODevice::ReadOnly)) {
        status_ = Status::damaged;
        return;
    }
    document_->load(buffer_.get());
    switch (document_->error()) {
        case QPdfDocument::Error::None: status_ = Status::ready; break;
        case QPdfDocument::Error::IncorrectPassword: status_ = Status::locked; break;
        default: status_ = Status::damaged; break;
    }
}

void PreviewPDFDocument::moveToThread(QThread* thread) {
    buffer_->moveToThread(thread);
    document_->moveToThread(thread);
}

bool PreviewPDFDocument::unlock(QString& password) {
    if (status_ != Status::locked) {
        password.fill(QChar(u'\0'));
        password.clear();
        return status_ == Status::ready;
    }
    document_->setPassword(password);
    password.fill(QChar(u'\0'));
    password.clear();
    open();
    if (status_ == Status::locked) document_->setPassword(QString());
    return status_ == Status::ready;
}

}  // namespace zorvik::paneui
