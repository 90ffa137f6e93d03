#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Preview/PDFLockCheck.h"
#include "PaneUI/Preview/PDFPasswordField.h"
#include "PaneUI/Preview/PreviewPDFDocument.h"
#include "PaneUI/Preview/PreviewPDFLockView.h"
#include "PaneUI/Preview/PreviewPDFView.h"
#include "PaneUI/Support/PDFFixtures.h"
#include "PaneUI/Support/EventWait.h"
#include "PaneUI/Support/Screenshots.h"
#include "PaneUI/Themes/SystemAppearance.h"
#include "PaneUI/Themes/SystemLook.h"
#include "FileKitCore/Concurrency/MainQueue.h"

#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QPdfDocument>
#include <QPdfPageRenderer>
#include <QPushButton>
#include <QScrollBar>
#include <QShortcut>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::KeyChord;
using testing::encryptPDF;
using testing::pdfDocument;
using testing::writePDF;
using Mode = PreviewPDFLockView::Mode;

std::vector<std::uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

std::vector<std::uint8_t> fileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::string& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

using testing::eventsUntil;

using testing::pageDrawn;

// One plain document and its encrypted copies, written once for all tests of this file.
struct Documents {
    QTemporaryDir folder;
    std::string plain, aes256, rc4, ownerOnly, nonASCII, twelve;

    Documents() {
        const std::string dir = folder.path().toStdString();
        plain = writePDF(dir + "/plain.pdf", 3);
        twelve = writePDF(dir + "/twelve.pdf", 12);
        aes256 = dir + "/aes256.pdf";
        rc4 = dir + "/rc4.pdf";
        ownerOnly = dir + "/owner.pdf";
        nonASCII = dir + "/umlaut.pdf";
        EXPECT_TRUE(encryptPDF(plain, aes256, "user", "owner"));
        EXPECT_TRUE(encryptPDF(plain, rc4, "user", "owner", 128, false));
        EXPECT_TRUE(encryptPDF(plain, ownerOnly, "", "owner"));
        EXPECT_TRUE(encryptPDF(plain, nonASCII, "pässwört", "owner"));
    }
    static const Documents& shared() {
        static const Documents documents;
        return documents;
    }
};

// ---- Lock check ---------------------------------------------------------------------------------

TEST(PDFLockCheck, FindsTheHeaderWithinTheFirst1024BytesOfARegularFile) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    struct Case {
        const char* name;
        std::string bytes;
        bool expected;
    };
    const std::vector<Case> cases = {
        {"at the start", "%PDF-1.7\n", true},
        {"at offset 1019, ending at byte 1024", std::string(1019, ' ') + "%PDF-", true},
        {"at offset 1020, crossing byte 1024", std::string(1020, ' ') + "%PDF-", false},
        {"only a part of it", "%PDF", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir + "/file";
        writeFile(path, c.bytes);
        EXPECT_EQ(PDFLockCheck::hasPDFHeader(path), c.expected);
    }
    EXPECT_FALSE(PDFLockCheck::hasPDFHeader(dir + "/missing"));
    EXPECT_FALSE(PDFLockCheck::hasPDFHeader(dir));
    // A FIFO is refused without waiting for a writer.
    const std::string fifo = dir + "/fifo.pdf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(PDFLockCheck::hasPDFHeader(fifo));
    EXPECT_FALSE(PDFLockCheck::isLocked(fifo));
}

TEST(PDFLockCheck, OnlyAUserPasswordLocks) {
    const Documents& docs = Documents::shared();
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const std::string zipNamedPDF = dir + "/archive.pdf";
    writeFile(zipNamedPDF, std::string("PK\x03\x04", 4) + std::string(200, '\0'));
    const std::string damaged = dir + "/damaged.pdf";
    writeFile(damaged, pdfDocument(2).substr(0, 300));
    // Without a PDF name the header test decides whether the document is opened at all.
    const std::string lockedUnnamed = dir + "/locked";
    std::filesystem::copy_file(docs.aes256, lockedUnnamed);
    const std::string lockedWithTextName = dir + "/locked.txt";
    writeFile(lockedWithTextName, std::string(2000, ' '));  // no header in the first 1024 bytes
    struct Case {
        const char* name;
        std::string path;
        bool locked;
    };
    const std::vector<Case> cases = {
        {"plain", docs.plain, false},
        {"AES-256 with a user password", docs.aes256, true},
        {"RC4 with a user password", docs.rc4, true},
        {"an owner password only", docs.ownerOnly, false},
        {"a ZIP named .pdf", zipNamedPDF, false},
        {"a damaged PDF", damaged, false},
        {"no extension, with a header", lockedUnnamed, true},
        {"not named PDF, no header", lockedWithTextName, false},
        {"missing", dir + "/none.pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PDFLockCheck::isLocked(c.path), c.locked);
    }
    // The check runs where its callers run it: on a worker.
    bool fromWorker = false;
    std::jthread([&] { fromWorker = PDFLockCheck::isLocked(docs.aes256); }).join();
    EXPECT_TRUE(fromWorker);
}

// ---- Documents from bytes -----------------------------------------------------------------------

TEST(PreviewPDFDocument, OpensFromBytesAndUnlocksOnlyWithTheRightPassword) {
    const Documents& docs = Documents::shared();
    PreviewPDFDocument plain(fileBytes(docs.plain));
    EXPECT_EQ(plain.status(), PreviewPDFDocument::Status::ready);
    EXPECT_EQ(plain.document()->pageCount(), 3);

    PreviewPDFDocument damaged(bytesOf(pdfDocument(2).substr(0, 300)));
    EXPECT_EQ(damaged.status(), PreviewPDFDocument::Status::damaged);
    PreviewPDFDocument owner(fileBytes(docs.ownerOnly));
    EXPECT_EQ(owner.status(), PreviewPDFDocument::Status::ready);

    struct Case {
        const char* name;
        std::string path;
        QString right;
    };
    const std::vector<Case> cases = {
        {"AES-256", docs.aes256, QStringLiteral("user")},
        {"RC4", docs.rc4, QStringLiteral("user")},
        {"non-ASCII", docs.nonASCII, QStringLiteral("pässwört")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PreviewPDFDocument locked(fileBytes(c.path));
        ASSERT_EQ(locked.status(), PreviewPDFDocument::Status::locked);
        for (const QString& wrong : {QString(), QStringLiteral("falsch"), QStringLiteral("owne"), QStringLiteral("USER"),
                                     QStringLiteral("passwort")}) {
            QString attempt = wrong;
            EXPECT_FALSE(locked.unlock(attempt));
            EXPECT_TRUE(attempt.isEmpty());
            EXPECT_EQ(locked.status(), PreviewPDFDocument::Status::locked);
        }
        QString right = c.right;
        EXPECT_TRUE(locked.unlock(right));
        EXPECT_TRUE(right.isEmpty());
        EXPECT_EQ(locked.status(), PreviewPDFDocument::Status::ready);
        EXPECT_EQ(locked.document()->pageCount(), 3);
    }
}

// ---- The view -----------------------------------------------------------------------------------

struct ViewHost {
    QWidget window;
    PreviewPDFView* view = nullptr;
    std::unique_ptr<PreviewPDFDocument> document;
    std::vector<std::string> chords;
    std::vector<KeyChordReply> replies;
    int focused = 0;

    explicit ViewHost(QSize size = {520, 420}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new PreviewPDFView(&window);
        layout->addWidget(view);
        view->onBecomeFirstResponder = [this] { ++focused; };
        window.resize(size);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~ViewHost() {
        view->readOnlyPages.clear();
        view->setDocument(nullptr);
    }
    void show(std::vector<std::uint8_t> bytes) {
        view->readOnlyPages.clear();
        view->setDocument(nullptr);
        document = std::make_unique<PreviewPDFDocument>(std::move(bytes));
        view->setDocument(document->document());
        view->makeWidgetsReadOnly();
    }
    void deferChords() {
        view->onKeyChord = [this](const KeyChord& chord, KeyChordReply reply) {
            chords.push_back(chord.text());
            replies.push_back(std::move(reply));
        };
    }
    int scrollY() const { return view->verticalScrollBar()->value(); }
};

TEST(PreviewPDFView, IsBuiltReadOnlyAndLaysThePagesOutAsTheViewDraws) {
    ViewHost host;
    PreviewPDFView& view = *host.view;
    EXPECT_EQ(view.objectName(), QStringLiteral("zorv.preview.pdf"));
    EXPECT_EQ(view.pageMode(), QPdfView::PageMode::MultiPage);
    EXPECT_EQ(view.zoomMode(), QPdfView::ZoomMode::FitToWidth);
    EXPECT_EQ(view.pageSpacing(), PreviewPDFView::pageGap);
    EXPECT_EQ(view.contextMenuPolicy(), Qt::NoContextMenu);
    host.show(bytesOf(pdfDocument(12)));
    // The page geometry the position is derived from is the one the scroll range was made from.
    EXPECT_EQ(view.documentHeight(), view.verticalScrollBar()->maximum() + view.viewport()->height());
    view.setZoomMode(QPdfView::ZoomMode::Custom);
    view.setZoomFactor(1.75);
    EXPECT_EQ(view.documentHeight(), view.verticalScrollBar()->maximum() + view.viewport()->height());

    // A right click opens no menu.
    const QPoint inside = view.viewport()->rect().center();
    QContextMenuEvent menu(QContextMenuEvent::Mouse, inside, view.viewport()->mapToGlobal(inside));
    QCoreApplication::sendEvent(view.viewport(), &menu);
    QCoreApplication::processEvents();
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
}

TEST(PreviewPDFView, KeysGoToTheHandlerFirstInTheOrderPressed) {
    ViewHost host;
    PreviewPDFView& view = *host.view;
    host.show(bytesOf(pdfDocument(12)));
    view.setFocus();
    ASSERT_TRUE(eventsUntil([&] { return view.hasFocus(); }));

    // Without a handler the view scrolls by itself.
    QTest::keyClick(&view, Qt::Key_PageDown);
    const int afterOwn = host.scrollY();
    EXPECT_GT(afterOwn, 0);

    // A declined chord reaches the view's own handling, a taken one does not.
    host.deferChords();
    QTest::keyClick(&view, Qt::Key_PageDown);
    ASSERT_EQ(host.chords.size(), 1u);
    EXPECT_EQ(host.scrollY(), afterOwn);  // still waiting for the handler
    // A second key pressed while the first waits is held back behind it.
    QTest::keyClick(&view, Qt::Key_Down);
    EXPECT_EQ(host.chords.size(), 1u);
    host.replies[0](true);
    ASSERT_EQ(host.chords.size(), 2u);
    EXPECT_EQ(host.scrollY(), afterOwn);  // taken: not scrolled
    host.replies[1](false);
    EXPECT_GT(host.scrollY(), afterOwn);  // declined: the view's own arrow key
    EXPECT_EQ(host.chords[0], KeyTranslator::chord(Qt::Key_PageDown, Qt::NoModifier, {})->text());
    EXPECT_EQ(host.chords[1], KeyTranslator::chord(Qt::Key_Down, Qt::NoModifier, {})->text());
}

// The last size the first page was rendered at.
struct FirstPageRenderings {
    QSize last;
    explicit FirstPageRenderings(PreviewPDFView& view) {
        auto* renderer = view.findChild<QPdfPageRenderer*>();
        EXPECT_NE(renderer, nullptr);
        if (!renderer) return;
        QObject::connect(renderer, &QPdfPageRenderer::pageRendered, &view,
                         [this](int page, QSize size, const QImage&, QPdfDocumentRenderOptions, quint64) {
                             if (page == 0) last = size;
                         });
    }
};

QSize shownSize(const PreviewPDFView& view, int page) {
    return view.pageGeometry(page).size() * view.devicePixelRatioF();
}

// Each page ends up drawn from a rendering of the size it is shown at, also when the view's scroll
// bar took part of its width after the first rendering was asked for, and after a resize.
TEST(PreviewPDFView, APageIsDrawnFromARenderingOfItsShownSize) {
    ViewHost host;
    PreviewPDFView& view = *host.view;
    FirstPageRenderings rendered(view);
    host.show(bytesOf(pdfDocument(2)));
    EXPECT_TRUE(eventsUntil([&] { return !rendered.last.isEmpty() && rendered.last == shownSize(view, 0); }))
        << rendered.last.width() << " against " << shownSize(view, 0).width();
    host.window.resize(400, 420);
    EXPECT_TRUE(eventsUntil([&] { return rendered.last == shownSize(view, 0); }))
        << rendered.last.width() << " against " << shownSize(view, 0).width();
}

TEST(PreviewPDFView, AClickFocusesTheViewAndTypingOverAFormFieldChangesNothing) {
    ViewHost host;
    PreviewPDFView& view = *host.view;
    FirstPageRenderings rendered(view);
    host.show(bytesOf(pdfDocument(2)));
    host.view->onKeyChord = [&](const KeyChord& chord, KeyChordReply reply) {
        host.chords.push_back(chord.text());
        reply(false);
    };
    // The picture to compare is the one drawn from the rendering of the page's shown size.
    ASSERT_TRUE(eventsUntil([&] { return rendered.last == shownSize(view, 0) && pageDrawn(*view.viewport()); }));
    const QImage before = view.viewport()->grab().toImage();
    // The text field sits 172 to 202 points below the top of the first page, 56 to 356 from its left.
    const QRect page = view.pageGeometry(0);
    const double perPoint = page.height() / 792.0;
    const QPoint field(page.left() + static_cast<int>(150 * perPoint), page.top() + static_cast<int>(187 * perPoint));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, field);
    EXPECT_TRUE(view.hasFocus());
    EXPECT_EQ(host.focused, 1);
    QTest::keyClicks(&view, QStringLiteral("abc"));
    QTest::keyClick(&view, Qt::Key_Backspace);
    EXPECT_EQ(host.chords.size(), 4u);
    EXPECT_TRUE(eventsUntil([&] { return view.viewport()->grab().toImage() == before; }, std::chrono::seconds(5)));
    EXPECT_EQ(host.scrollY(), 0);
}

TEST(PreviewPDFView, RecordsEachShownPageOnceForTheDocument) {
    ViewHost host;
    PreviewPDFView& view = *host.view;
    host.show(bytesOf(pdfDocument(10000)));
    EXPECT_EQ(view.readOnlyPages, (std::set<int>{0}));
    view.restore({5, 0, 0, std::nullopt});
    EXPECT_TRUE(view.readOnlyPages.contains(5));
    EXPECT_FALSE(view.readOnlyPages.contains(4));
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum());
    EXPECT_EQ(view.currentPage(), 9999);
    EXPECT_TRUE(view.readOnlyPages.contains(9999));
    EXPECT_LE(view.readOnlyPages.size(), 6u);  // only what was on screen
}

TEST(PreviewPDFView, PositionsRestoreClampedAndKeepTheirZoom) {
    ViewHost host;
    PreviewPDFView& view = *host.view;
    EXPECT_EQ(view.position(), std::nullopt);
    view.restore({3, 0, 0, std::nullopt});  // without a document: nothing happens
    host.show(bytesOf(pdfDocument(12)));
    ASSERT_TRUE(view.position());
    EXPECT_EQ(*view.position(), (PDFPosition{0, 0, 0, std::nullopt}));

    struct Case {
        PDFPosition saved;
        std::int64_t page;
        QPdfView::ZoomMode mode;
    };
    const std::vector<Case> cases = {
        {{40, 0, 0, std::nullopt}, 11, QPdfView::ZoomMode::FitToWidth},
        {{-1, 0, 0, std::nullopt}, 0, QPdfView::ZoomMode::FitToWidth},
        {{4, 0, 300, 1.5}, 4, QPdfView::ZoomMode::Custom},
        {{6, 0, 300, std::nullopt}, 6, QPdfView::ZoomMode::FitToWidth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved.pageIndex);
        view.restore(c.saved);
        EXPECT_EQ(view.zoomMode(), c.mode);
        const auto now = view.position();
        ASSERT_TRUE(now);
        EXPECT_EQ(now->pageIndex, c.page);
        EXPECT_EQ(now->scale, c.saved.scale);
        if (c.page == c.saved.pageIndex) {
            EXPECT_NEAR(now->y, c.saved.y, 2.0);
        }
    }
}

TEST(PreviewPDFView, TellsScreenReadersThePageAndTheScrollPosition) {
    ViewHost host;
    PreviewPDFView& view = *host.view;
    EXPECT_EQ(view.accessibilityValue(), std::nullopt);
    EXPECT_EQ(view.accessibilityValueDescription(), std::nullopt);

    // A document without pages has no current page.
    PreviewPDFDocument damaged(bytesOf("%PDF-1.7 nothing else"));
    view.setDocument(damaged.document());
    EXPECT_EQ(view.accessibilityValue(), QStringLiteral("page=0 pages=0 y=0"));
    EXPECT_EQ(view.accessibilityValueDescription(), QStringLiteral("Seite 1 von 0"));
    EXPECT_EQ(view.position(), std::nullopt);
    view.setDocument(nullptr);

    host.show(bytesOf(pdfDocument(12)));
    view.restore({2, 0, 10, std::nullopt});
    const int y = view.verticalScrollBar()->value();
    const QString value = QStringLiteral("page=3 pages=12 y=%1").arg(y);
    EXPECT_EQ(view.accessibilityValue(), value);
    EXPECT_EQ(view.accessibilityValueDescription(), QStringLiteral("Seite 3 von 12"));
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(&view);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->role(), QAccessible::Grouping);
    EXPECT_EQ(accessible->text(QAccessible::Value), value);
    EXPECT_EQ(accessible->text(QAccessible::Description), QStringLiteral("Seite 3 von 12"));
}

TEST(PreviewPDFView, Screenshot) {
    ViewHost host({520, 600});
    testing::fillWithChromeBackground(host.window);
    host.show(bytesOf(pdfDocument(3)));
    // The end of the first page and the start of the second, with the gap between them.
    host.view->restore({0, 0, 420, std::nullopt});
    ASSERT_TRUE(eventsUntil([&] { return pageDrawn(*host.view->viewport()); }));
    EXPECT_TRUE(testing::saveScreenshot(host.window, QStringLiteral("preview_pdf_page")));
}

// ---- The password card --------------------------------------------------------------------------

struct CardHost {
    QWidget window;
    PreviewPDFLockView* card = nullptr;
    std::vector<std::string> chords;
    std::vector<QString> submitted;
    QString right = QStringLiteral("geheim");
    int focused = 0;

    explicit CardHost(QSize size = {520, 360}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        card = new PreviewPDFLockView(&window);
        layout->addWidget(card);
        card->onSubmit = [this](const QString& password) {
            submitted.push_back(password);
            return password == right;
        };
        card->onKeyChord = [this](const KeyChord& chord, KeyChordReply reply) {
            chords.push_back(chord.text());
            reply(true);
        };
        card->onBecomeFirstResponder = [this] { ++focused; };
        window.resize(size);
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    PDFPasswordField& field() const { return *card->field(); }
    void type(const QString& text) {
        field().setFocus();
        EXPECT_TRUE(eventsUntil([&] { return field().hasFocus(); }));
        QTest::keyClicks(&field(), text);
    }
};

TEST(PreviewPDFLockView, AWrongPasswordEmptiesTheFieldWarnsAndRefocuses) {
    CardHost host;
    PreviewPDFLockView& card = *host.card;
    EXPECT_EQ(card.objectName(), QStringLiteral("zorv.preview.pdfPassword"));
    EXPECT_EQ(host.field().objectName(), QStringLiteral("zorv.preview.pdfPassword.field"));
    EXPECT_EQ(card.unlockButton()->objectName(), QStringLiteral("zorv.preview.pdfPassword.unlock"));
    EXPECT_EQ(card.statusLabel()->objectName(), QStringLiteral("zorv.preview.pdfPassword.status"));
    EXPECT_EQ(host.field().echoMode(), QLineEdit::Password);
    EXPECT_EQ(host.field().contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(host.field().placeholderText(), QStringLiteral("Passwort"));
    EXPECT_EQ(card.unlockButton()->text(), QStringLiteral("Entsperren"));
    EXPECT_GE(host.focused, 0);

    for (int attempt = 0; attempt < 3; ++attempt) {
        host.type(QStringLiteral("falsch"));
        QTest::keyClick(&host.field(), Qt::Key_Return);
        EXPECT_TRUE(host.field().text().isEmpty());
        EXPECT_FALSE(host.field().isUndoAvailable());
        EXPECT_TRUE(card.statusLabel()->isVisibleTo(&card));
        EXPECT_EQ(card.statusLabel()->text(), QStringLiteral("Das Passwort stimmt nicht."));
        EXPECT_TRUE(host.field().hasFocus());
    }
    ASSERT_EQ(host.submitted.size(), 3u);
    EXPECT_EQ(host.submitted[0], QStringLiteral("falsch"));
    testing::fillWithChromeBackground(host.window);
    EXPECT_TRUE(testing::saveScreenshot(host.window, QStringLiteral("preview_pdf_password_wrong")));

    // Undo after a submit brings nothing back.
    host.field().undo();
    EXPECT_TRUE(host.field().text().isEmpty());

    // An empty field is submitted like any other text; the button submits as Return does.
    host.field().setFocus();
    QTest::mouseClick(card.unlockButton(), Qt::LeftButton);
    ASSERT_EQ(host.submitted.size(), 4u);
    EXPECT_TRUE(host.submitted[3].isEmpty());

    // The right password adds no status of its own: the one before stays until the next configure.
    card.configure(Mode::prompt);
    EXPECT_FALSE(card.statusLabel()->isVisibleTo(&card));
    host.type(QStringLiteral("geheim"));
    EXPECT_TRUE(card.submit());
    EXPECT_FALSE(card.statusLabel()->isVisibleTo(&card));
    EXPECT_TRUE(host.field().text().isEmpty());
    EXPECT_EQ(host.submitted.back(), QStringLiteral("geheim"));
}

TEST(PreviewPDFLockView, EscapeAndTabReachTheHostAndOtherKeysEdit) {
    CardHost host;
    int shortcutFired = 0;
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), &host.window);
    QObject::connect(escape, &QShortcut::activated, [&] { ++shortcutFired; });
    host.type(QStringLiteral("ab"));
    QTest::keyClick(&host.field(), Qt::Key_Escape);
    QTest::keyClick(&host.field(), Qt::Key_Tab);
    QTest::keyClick(&host.field(), Qt::Key_Backtab, Qt::ShiftModifier);
    const std::vector<std::string> expected = {
        KeyTranslator::chord(Qt::Key_Escape, Qt::NoModifier, {})->text(),
        KeyTranslator::chord(Qt::Key_Tab, Qt::NoModifier, {})->text(),
        KeyTranslator::chord(Qt::Key_Tab, Qt::ShiftModifier, {})->text(),
    };
    EXPECT_EQ(host.chords, expected);
    EXPECT_EQ(shortcutFired, 0);
    EXPECT_TRUE(host.field().hasFocus());
    EXPECT_EQ(host.field().text(), QStringLiteral("ab"));
    QTest::keyClick(&host.field(), Qt::Key_Backspace);
    EXPECT_EQ(host.field().text(), QStringLiteral("a"));
    EXPECT_TRUE(host.submitted.empty());

    // Without a handler the field's standard behaviour applies: Tab moves the focus on.
    host.card->onKeyChord = nullptr;
    QTest::keyClick(&host.field(), Qt::Key_Escape);
    EXPECT_EQ(shortcutFired, 1);
    QTest::keyClick(&host.field(), Qt::Key_Tab);
    EXPECT_FALSE(host.field().hasFocus());
}

TEST(PreviewPDFLockView, ModesWithoutEntryNeverSubmitAndShowTheirMessage) {
    CardHost host;
    PreviewPDFLockView& card = *host.card;
    host.type(QStringLiteral("x"));
    QTest::keyClick(&host.field(), Qt::Key_Return);
    ASSERT_TRUE(card.statusLabel()->isVisibleTo(&card));

    struct Case {
        Mode mode;
        QString message;
    };
    const std::vector<Case> cases = {
        {Mode::tooLarge, QStringLiteral("Zu groß für die Vorschau. Eingabe öffnet es.")},
        {Mode::external, QStringLiteral("Eingabe öffnet es im Standardprogramm.")},
    };
    for (const auto& c : cases) {
        card.configure(c.mode);
        EXPECT_EQ(card.titleLabel()->text(), QStringLiteral("Dieses PDF ist passwortgeschützt."));
        EXPECT_EQ(card.messageLabel()->text(), c.message);
        EXPECT_TRUE(card.messageLabel()->isVisibleTo(&card));
        EXPECT_FALSE(card.entry()->isVisibleTo(&card));
        EXPECT_FALSE(card.statusLabel()->isVisibleTo(&card));
        EXPECT_FALSE(card.submit());
        card.setFocus();
        ASSERT_TRUE(eventsUntil([&] { return card.hasFocus(); }));
        QTest::keyClick(&card, Qt::Key_Return);
    }
    EXPECT_EQ(host.submitted.size(), 1u);  // only the one in prompt
    EXPECT_EQ(host.chords.size(), 2u);     // Return went to the host as a chord
    card.configure(Mode::prompt);
    EXPECT_FALSE(card.messageLabel()->isVisibleTo(&card));
    EXPECT_TRUE(card.entry()->isVisibleTo(&card));
}

TEST(PreviewPDFLockView, TextsWrapAtTheCardWidthLessMarginsUpTo340) {
    for (const auto& [width, wrap] : std::vector<std::pair<int, int>>{{300, 268}, {372, 340}, {600, 340}}) {
        SCOPED_TRACE(width);
        CardHost host({width, 300});
        host.card->configure(Mode::tooLarge);
        QCoreApplication::processEvents();
        EXPECT_EQ(PreviewPDFLockView::textWidth(host.card->width()), wrap);
        for (QLabel* label : {host.card->titleLabel(), host.card->messageLabel(), host.card->statusLabel()}) {
            EXPECT_EQ(label->width(), wrap);
        }
    }
    EXPECT_EQ(PreviewPDFLockView::textWidth(10), 0);
}

TEST(PreviewPDFLockView, ACardRemovedWhileObservingSystemColoursIsLeftAlone) {
    filekitcore::ManualMainQueue queue;
    SystemAppearance appearance(queue);
    appearance.start();
    appearance.applyColorScheme(std::nullopt);
    queue.drain();
    auto removed = std::make_unique<PreviewPDFLockView>();
    CardHost host;
    removed.reset();
    // The change is announced through the main queue after the card has gone.
    QApplication::setPalette(ZorvikTheme::SystemLook::darkPalette());
    queue.drain();
    EXPECT_TRUE(host.card->isVisible());
    QApplication::setPalette(ZorvikTheme::SystemLook::lightPalette());
    queue.drain();
}

TEST(PreviewPDFLockView, Screenshots) {
    for (const auto& [mode, name] : std::vector<std::pair<Mode, QString>>{
             {Mode::prompt, "preview_pdf_password_prompt"},
             {Mode::tooLarge, "preview_pdf_password_toolarge"},
             {Mode::external, "preview_pdf_password_external"}}) {
        CardHost host;
        testing::fillWithChromeBackground(host.window);
        host.card->configure(mode);
        if (mode == Mode::prompt) host.field().setFocus();
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(host.window, name));
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
