#pragma once
// A PDF document opened from bytes loaded into memory, for the preview's PDF view and its password
// card. The bytes stay where they are (the document reads them in place) and live as long as the
// document. A document that needs its user password opens as locked; unlocking hands the password
// to the PDF engine and opens it again. Main thread.

#include <QByteArray>

#include <cstdint>
#include <memory>
#include <vector>

class QBuffer;
class QPdfDocument;
class QString;
class QThread;

namespace zorvik::paneui {

class PreviewPDFDocument {
public:
    enum class Status : std::uint8_t { ready, locked, damaged };

    explicit PreviewPDFDocument(std::vector<std::uint8_t> bytes);
    ~PreviewPDFDocument();
    PreviewPDFDocument(const PreviewPDFDocument&) = delete;
    PreviewPDFDocument& operator=(const PreviewPDFDocument&) = delete;

    Status status() const { return status_; }
    // Tries `password` on a locked document; true when it opened. Our copy of the password is
    // overwritten before this returns; the PDF engine keeps its own while the document is open.
    bool unlock(QString& password);
    // The document, for the view; it belongs to this object.
    QPdfDocument* document() const { return document_.get(); }
    std::int64_t byteCount() const { return static_cast<std::int64_t>(bytes_.size()); }
    // Hands the document to `thread` (it was opened on a worker, the view uses it on the main
    // thread); call it on the thread that has it now.
    void moveToThread(QThread* thread);

private:
    void open();

    std::vector<std::uint8_t> bytes_;
    QByteArray view_;  // over bytes_, without a copy
    std::unique_ptr<QBuffer> buffer_;
    std::unique_ptr<QPdfDocument> document_;
    Status status_ = Status::damaged;
};

}  // namespace zorvik::paneui
