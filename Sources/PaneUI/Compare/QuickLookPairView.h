#pragma once
// Two compared files side by side, each in a column with its title, its preview and its info
// lines (size, time, pixel size, whether the contents were checked); or, in the variant without
// previews, titles and info lines alone. Each preview is drawn by a host made on demand; a PDF
// that needs its password gets a note instead. What needs the file itself (the pixel size, the
// PDF lock) is asked for on a worker beforehand and handed in with each side. Built in code only.
// Main thread.

#include <QSize>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace zorvik::commands {
class RowFormatter;
}
namespace zorvik::filekitcore {
struct FileItem;
}

namespace zorvik::paneui {

class DocumentPreviewView;

// One preview of a pair view.
class CompareQuickLookHosting {
public:
    virtual ~CompareQuickLookHosting() = default;
    // The view the host draws into.
    virtual QWidget* view() = 0;
    // Previews the local file at `url`.
    virtual void show(const std::string& url) = 0;
    virtual void close() = 0;
};

// The standard host: a document preview inside the view it was given.
class QuickLookPreviewHost final : public CompareQuickLookHosting {
public:
    // Takes over `view` (a new empty one when null).
    explicit QuickLookPreviewHost(QWidget* view = nullptr);
    ~QuickLookPreviewHost() override;
    QWidget* view() override { return view_; }
    void show(const std::string& url) override;
    void close() override;
    // The preview shown now; none before the first show and after close.
    DocumentPreviewView* preview() const { return preview_; }

private:
    QWidget* view_;
    DocumentPreviewView* preview_ = nullptr;
};

class QuickLookPairView final : public QWidget {
public:
    using MakeHost = std::function<std::unique_ptr<CompareQuickLookHosting>()>;

    struct Side {
        std::string title;
        // The local file to preview; none when there is nothing to preview.
        std::optional<std::string> url;
        std::vector<std::string> info;
        // A PDF that cannot be read without its password (see `isLockedPDF`).
        bool locked = false;
    };

    // Without `makeHost` the standard host is made.
    QuickLookPairView(bool showsPreviews, MakeHost makeHost, QWidget* parent = nullptr);
    ~QuickLookPairView() override;

    bool showsPreviews() const { return showsPreviews_; }
    void show(const Side& left, const Side& right);
    using QWidget::show;
    // Closes and removes the previews of the pair shown.
    void closePreviews();
    const std::vector<std::unique_ptr<CompareQuickLookHosting>>& hosts() const { return hosts_; }

    // The info lines of one side: size, time, the pixel size when known, and "Inhalt geprüft" or
    // "Inhalt nicht geprüft" when the comparison tells.
    static std::vector<std::string> infoLines(const filekitcore::FileItem& item, std::optional<QSize> pixelSize,
                                              const commands::RowFormatter& formatter,
                                              std::optional<bool> contentChecked);
    // Blocking (reads the file's header; run it on a worker): the image's size in pixels when the
    // item's name says image and the file's header tells its size.
    static std::optional<QSize> pixelSize(const std::string& url, const std::string& name);
    // Blocking likewise: the file looks like a PDF (by name, else by its header) and needs its
    // password to be read.
    static bool isLockedPDF(const std::string& url);

    QLabel* leftTitle() const { return leftTitle_; }
    QLabel* rightTitle() const { return rightTitle_; }
    QLabel* leftInfo() const { return leftInfo_; }
    QLabel* rightInfo() const { return rightInfo_; }
    QLabel* leftLockNote() const { return leftLockNote_; }
    QLabel* rightLockNote() const { return rightLockNote_; }
    QWidget* leftPreview() const { return leftPreview_; }
    QWidget* rightPreview() const { return rightPreview_; }

private:
    void showSide(const Side& side, QWidget* container, QLabel* lockNote);

    const bool showsPreviews_;
    MakeHost makeHost_;
    std::vector<std::unique_ptr<CompareQuickLookHosting>> hosts_;
    QLabel* leftTitle_;
    QLabel* rightTitle_;
    QWidget* leftPreview_;
    QWidget* rightPreview_;
    QLabel* leftInfo_;
    QLabel* rightInfo_;
    QLabel* leftLockNote_;
    QLabel* rightLockNote_;
};

}  // namespace zorvik::paneui
