#include "LocalFS/LocalFS.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Preview/DocumentPreviewView.h"
#include "PaneUI/Preview/PDFPasswordField.h"
#include "PaneUI/Preview/PreviewDocumentLoad.h"
#include "PaneUI/Preview/PreviewPDFLockView.h"
#include "PaneUI/Preview/PreviewPDFView.h"
#include "PaneUI/Preview/PreviewPlayerView.h"
#include "PaneUI/Preview/PreviewView.h"
#include "PaneUI/Support/PDFFixtures.h"
#include "PaneUI/Support/EventWait.h"
#include "PaneUI/Support/Screenshots.h"
#include "Platform/TempFolder.h"
#include "Preview/PDFLoader.h"
#include "Preview/PreviewLimits.h"
#include "Preview/Support/DocumentFixtures.h"
#include "Preview/TextLoader.h"
#include "Preview/Thumbnails.h"

#include <QApplication>
#include <QLabel>
#include <QMediaPlayer>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <string>
#include <vector>

namespace zorvik::paneui {
namespace ZORVIK_UNITY_ID {

using commands::KeyChord;
using Body = PreviewView::Body;
using Mode = PreviewPDFLockView::Mode;
using Content = DocumentPreviewView::Content;
namespace fs = std::filesystem;

using testing::eventsUntil;

bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A shown window with the preview, and the quick view's road to it: the PDF loader with the
// view's stamp for PDF names, then the disk reads of the document route on a worker.
struct Stage {
    QWidget window;
    PreviewView* view = nullptr;
    localfs::LocalFS fs{nullptr};
    std::int64_t pdfLimit = preview::PreviewLimits::maxPDFBytes;

    Stage() {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new PreviewView(&window);
        layout->addWidget(view);
        window.resize(560, 420);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    void show(const std::string& path) {
        view->dropPDFMemo(path);
        std::optional<preview::PDFLoad> pdf;
        if (endsWith(path, ".pdf")) {
            auto loaded = preview::PDFLoader::load(filekitcore::FSPath::local(path), fs, view->pdfStampForReload(path), pdfLimit);
            if (loaded) pdf = std::move(*loaded);
        }
        const bool openLocked = !view->holdsFallbackCard(path);
        auto load = std::async(std::launch::async, [&] {
                        return PreviewDocumentLoad::prepare(path, std::move(pdf), openLocked);
                    }).get();
        view->showQuickLook(path, std::move(load));
    }
    void showText(const std::string& path) {
        view->dropPDFMemo(path);
        preview::LoadedText text;
        text.text = "Zeile\n";
        text.byteCount = 6;
        view->showText(text, path, false);
    }
    int page() const { return view->pdfView() ? view->pdfView()->currentPage().value_or(-1) : -1; }
    void goToPage(int index) {
        ASSERT_TRUE(view->pdfView());
        view->pdfView()->restore({index, 0, 0, std::nullopt});
        ASSERT_EQ(page(), index);
    }
};

struct Files {
    QTemporaryDir folder;
    std::string dir = folder.path().toStdString();
    std::string a, b, twelve, damaged, locked, lockedOther, big, bigLocked, text, text2, odd;
    Files() {
        a = testing::writePDF(dir + "/a.pdf", 12);
        b = testing::writePDF(dir + "/b.pdf", 4);
        damaged = dir + "/kaputt.pdf";
        preview::testsupport::writeBytes(damaged, "%PDF-1.7\nkein Dokument\n");
        locked = dir + "/geheim.pdf";
        EXPECT_TRUE(testing::encryptPDF(a, locked, "user", "owner"));
        // An encrypted PDF under another name, recognised by its header.
        lockedOther = dir + "/geheim.dat";
        fs::copy_file(locked, lockedOther);
        big = testing::writePDF(dir + "/gross.pdf", 3);
        bigLocked = dir + "/gross-geheim.pdf";
        EXPECT_TRUE(testing::encryptPDF(big, bigLocked, "user", "owner"));
        text = dir + "/notes.txt";
        text2 = dir + "/more.txt";
        odd = dir + "/daten.zorvikbin";
        preview::testsupport::writeBytes(odd, std::string("\x01\x02\x03\x00 binary", 11));
    }
};

// Route and memo of the PDF body: each step shows a file (or a text) and says what the view holds
// then, with the two counters: documents built from loaded bytes, refreshes of the document view.
TEST(PreviewDocuments, RouteAndMemoOfThePDFBody) {
    Files f;
    struct Expect {
        Body body;
        int attempts;
        int refreshes;
        int page = -2;  // -2: not checked
    };
    auto check = [](Stage& s, const Expect& e, const char* what) {
        SCOPED_TRACE(what);
        EXPECT_EQ(s.view->body(), e.body);
        EXPECT_EQ(s.view->pdfDocumentAttemptCountForTesting, e.attempts);
        EXPECT_EQ(s.view->quickLookRefreshCountForTesting, e.refreshes);
        if (e.page != -2) {
            EXPECT_EQ(s.page(), e.page);
        }
    };
    {  // The same unchanged PDF keeps its view and place; changed, it keeps the place too.
        Stage s;
        s.show(f.a);
        check(s, {Body::pdf, 1, 0, 0}, "first look");
        PreviewPDFView* view = s.view->pdfView();
        s.goToPage(5);
        s.show(f.a);
        check(s, {Body::pdf, 1, 0, 5}, "unchanged");
        EXPECT_EQ(s.view->pdfView(), view);
        testing::writePDF(f.a, 3);
        ::utimensat(AT_FDCWD, f.a.c_str(), nullptr, 0);
        s.show(f.a);
        check(s, {Body::pdf, 2, 0, 2}, "changed with fewer pages: the last page");
        EXPECT_EQ(s.view->pdfView(), view);
        testing::writePDF(f.a, 12);
    }
    {  // A, text, A: the place survives the detour. A, B, A and A, text, B, A: A at its start.
        Stage s;
        s.show(f.a);
        s.goToPage(4);
        s.showText(f.text);
        EXPECT_EQ(s.view->pdfMemoItem(), f.a);
        s.show(f.a);
        check(s, {Body::pdf, 2, 0, 4}, "A, text, A");
        s.show(f.b);
        s.show(f.a);
        check(s, {Body::pdf, 4, 0, 0}, "A, B, A");
        s.goToPage(4);
        s.showText(f.text);
        s.show(f.b);
        s.show(f.a);
        check(s, {Body::pdf, 6, 0, 0}, "A, text, B, A");
        s.goToPage(4);
        s.showText(f.text);
        s.showText(f.text2);
        EXPECT_EQ(s.view->pdfMemoItem(), std::nullopt);
        s.show(f.a);
        check(s, {Body::pdf, 7, 0, 0}, "A, text, text, A");
    }
    {  // A damaged PDF goes to the document view; unchanged, it is neither read nor built again.
        Stage s;
        s.show(f.damaged);
        check(s, {Body::quickLook, 1, 0}, "damaged");
        EXPECT_EQ(s.view->pdfRejectedItem(), f.damaged);
        s.show(f.damaged);
        check(s, {Body::quickLook, 1, 1}, "damaged again");
    }
    {  // Above the limit: plain to the document view, encrypted the too-large card, kept as it is.
        Stage s;
        s.pdfLimit = 1024;
        s.show(f.big);
        check(s, {Body::quickLook, 0, 0}, "large");
        s.show(f.bigLocked);
        check(s, {Body::pdf, 0, 0}, "large and encrypted");
        ASSERT_TRUE(s.view->pdfLockView());
        EXPECT_EQ(s.view->pdfLockView()->mode(), Mode::tooLarge);
        PreviewPDFLockView* card = s.view->pdfLockView();
        s.show(f.bigLocked);
        EXPECT_EQ(s.view->pdfLockView(), card);
        check(s, {Body::pdf, 0, 0}, "large and encrypted again");
    }
    {  // The right password opens it once; unchanged, it stays open.
        Stage s;
        s.show(f.locked);
        check(s, {Body::pdf, 1, 0}, "encrypted");
        ASSERT_TRUE(s.view->pdfLockView());
        EXPECT_EQ(s.view->pdfLockView()->mode(), Mode::prompt);
        EXPECT_FALSE(s.view->pdfLockView()->onSubmit("falsch"));
        EXPECT_TRUE(s.view->pdfLockView()->onSubmit("user"));
        ASSERT_TRUE(s.view->pdfView());
        EXPECT_EQ(s.view->pdfLockView(), nullptr);
        s.show(f.locked);
        check(s, {Body::pdf, 1, 0}, "unlocked, again");
        EXPECT_TRUE(s.view->pdfView());
    }
    {  // Under another name: the lock test's card, kept; unlocked and shown again, it asks again.
        Stage s;
        s.show(f.lockedOther);
        check(s, {Body::pdf, 0, 0}, "encrypted under another name");
        PreviewPDFLockView* card = s.view->pdfLockView();
        ASSERT_TRUE(card);
        EXPECT_EQ(card->mode(), Mode::prompt);
        EXPECT_TRUE(s.view->holdsFallbackCard(f.lockedOther));
        s.show(f.lockedOther);
        EXPECT_EQ(s.view->pdfLockView(), card);
        EXPECT_TRUE(card->onSubmit("user"));
        EXPECT_TRUE(s.view->pdfView());
        s.show(f.lockedOther);
        ASSERT_TRUE(s.view->pdfLockView());
        EXPECT_EQ(s.view->pdfLockView()->mode(), Mode::prompt);
    }
    {  // The document view: the same file refreshed, zoom kept; another file a new view at zoom 0.
        Stage s;
        s.show(f.odd);
        DocumentPreviewView* first = s.view->quickLook();
        ASSERT_TRUE(first);
        s.view->zoom(1);
        s.view->zoom(1);
        s.show(f.odd);
        check(s, {Body::quickLook, 0, 1}, "same document");
        EXPECT_EQ(s.view->quickLook(), first);
        EXPECT_EQ(s.view->quickLookZoomStep(), 2);
        s.show(f.damaged);
        EXPECT_NE(s.view->quickLook(), nullptr);
        EXPECT_EQ(s.view->quickLookItem(), f.damaged);
        EXPECT_EQ(s.view->quickLookZoomStep(), 0);
        // From the PDF body to another document: the PDF view goes, its place is remembered.
        s.show(f.a);
        s.goToPage(3);
        s.show(f.odd);
        EXPECT_EQ(s.view->pdfView(), nullptr);
        EXPECT_EQ(s.view->pdfMemoItem(), f.a);
        s.view->clear();
        EXPECT_EQ(s.view->pdfMemoItem(), std::nullopt);
        EXPECT_EQ(s.view->quickLook(), nullptr);
    }
}

TEST(PreviewDocuments, TheFocusGoesToTheBodysOwnView) {
    Files f;
    Stage s;
    s.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    s.view->setFocus();
    s.show(f.locked);
    EXPECT_EQ(QApplication::focusWidget(), s.view->pdfLockView()->field());
    s.view->pdfLockView()->onSubmit("user");
    QCoreApplication::processEvents();
    EXPECT_EQ(s.view->focusTarget(), s.view->pdfView());
    s.show(f.odd);
    EXPECT_EQ(QApplication::focusWidget(), s.view->quickLook());
}

// ---- Player -------------------------------------------------------------------------------------

// The first file a test process opens in the player also waits for GStreamer to build its plugin
// registry in the test's own home, which on a loaded machine with two processors took over 20 s.
constexpr std::chrono::seconds firstMediaLoad{90};

// A sound server of the test's own with a sink that plays into nothing, and the GStreamer backend.
class PrivateSound {
public:
    PrivateSound() {
        saved("QT_MEDIA_BACKEND");
        saved("PULSE_SERVER");
        ::setenv("QT_MEDIA_BACKEND", "gstreamer", 1);
        const QString dir = folder_.path();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", dir);
        env.insert("HOME", dir);
        server_.setProcessEnvironment(env);
        server_.setProcessChannelMode(QProcess::MergedChannels);
        server_.start("pulseaudio", {"-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
                                     "-L", "module-null-sink sink_name=zorvik",
                                     "-L", "module-native-protocol-unix socket=" + dir + "/native auth-anonymous=1"});
        if (!server_.waitForStarted(5000)) return;
        const std::string socket = (dir + "/native").toStdString();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!fs::exists(socket) && server_.state() == QProcess::Running && std::chrono::steady_clock::now() < deadline)
            server_.waitForReadyRead(50);
        if (!fs::exists(socket)) return;
        ::setenv("PULSE_SERVER", ("unix:" + socket).c_str(), 1);
        running_ = true;
    }
    ~PrivateSound() {
        if (server_.state() != QProcess::NotRunning) {
            server_.kill();
            server_.waitForFinished(5000);
        }
        for (auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name.c_str(), value->c_str(), 1);
            } else {
                ::unsetenv(name.c_str());
            }
        }
    }
    bool running() const { return running_; }

private:
    void saved(const char* name) {
        const char* v = std::getenv(name);
        saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
    }
    QTemporaryDir folder_;
    QProcess server_;
    bool running_ = false;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

struct Media {
    QTemporaryDir folder;
    std::string dir = folder.path().toStdString();
    std::string clip = dir + "/clip.mp4", song = dir + "/song.mp3", ogg = dir + "/ton.ogg";
    Media() {
        EXPECT_TRUE(preview::testsupport::writeMovie(clip, 1.0));
        EXPECT_TRUE(preview::testsupport::writeSound(song, 1.0));
        EXPECT_TRUE(preview::testsupport::writeSound(ogg, 0.5));
    }
    static const Media& shared() {
        static const Media media;
        return media;
    }
};

TEST(PreviewPlayer, OnlyPlayableMediaNamesGoToThePlayer) {
    PrivateSound sound;
    ASSERT_FALSE(PreviewView::avFoundationTypes().empty());
    struct Case {
        const char* name;
        bool playable;
    };
    for (const Case& c : std::vector<Case>{{"/x/clip.mp4", true},
                                           {"/x/song.mp3", true},
                                           {"/x/ton.ogg", true},
                                           {"/x/notes.txt", false},
                                           {"/x/ohne-endung", false},
                                           {"/x/bild.png", false},
                                           // A movie type the media framework does not list.
                                           {"/x/film.zorvikmovie", false},
                                           {"/x/alt.ivf", false}}) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PreviewView::isPlayableMedia(c.name), c.playable);
    }
}

TEST(PreviewPlayer, OnePlayerPerFileReleasedBySwitches) {
    PrivateSound sound;
    const Media& m = Media::shared();
    Stage s;
    s.show(m.clip);
    EXPECT_EQ(s.view->body(), Body::player);
    PreviewPlayerView* player = s.view->playerView();
    ASSERT_TRUE(player);
    QMediaPlayer* engine = player->avPlayerView().player();
    ASSERT_TRUE(engine);
    // No autoplay.
    EXPECT_NE(engine->playbackState(), QMediaPlayer::PlayingState);
    s.show(m.clip);
    EXPECT_EQ(s.view->playerView(), player);
    EXPECT_EQ(player->avPlayerView().player(), engine);
    QPointer<QMediaPlayer> old(engine);
    s.show(m.song);
    ASSERT_TRUE(s.view->playerView());
    EXPECT_EQ(s.view->playerItem(), m.song);
    EXPECT_NE(s.view->playerView()->avPlayerView().player(), nullptr);
    EXPECT_TRUE(old.isNull());  // released, not only paused
    s.showText(m.dir + "/notes.txt");
    EXPECT_EQ(s.view->playerView(), nullptr);
    EXPECT_EQ(s.view->playerItem(), std::nullopt);
    // A name with a line feed and a byte that is no UTF-8 plays from exactly that file.
    // Removed by name as bytes: a folder of Qt's would keep a name that is no UTF-8.
    platform::testing::TempFolder folder;
    const std::string odd = folder.path().string() + "/lied\n\xff.mp3";
    fs::copy_file(m.song, odd);
    s.show(odd);
    ASSERT_TRUE(s.view->playerView());
    QMediaPlayer* oddEngine = s.view->playerView()->avPlayerView().player();
    EXPECT_TRUE(eventsUntil([&] { return oddEngine->mediaStatus() == QMediaPlayer::LoadedMedia; }, firstMediaLoad));
    EXPECT_GT(oddEngine->duration(), 0);
    s.view->clear();
}

TEST(PreviewPlayer, PlaysFromSpaceAndStaysPausedAtTheEnd) {
    PrivateSound sound;
    const Media& m = Media::shared();
    if (!sound.running()) {
        std::printf("[  SKIPPED ] playback: no private sound server could start\n");
        return;
    }
    Stage s;
    s.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&s.window));
    std::vector<std::string> chords;
    std::vector<KeyChordReply> replies;
    s.view->setOnKeyChord([&](const KeyChord& chord, KeyChordReply reply) {
        chords.push_back(chord.text());
        replies.push_back(std::move(reply));
    });
    s.show(m.ogg);
    PreviewAVPlayerView& inner = s.view->playerView()->avPlayerView();
    inner.setFocus();
    ASSERT_TRUE(eventsUntil([&] { return inner.player()->mediaStatus() == QMediaPlayer::LoadedMedia; }, firstMediaLoad));
    // A chord waits for the handler; Space goes past it at once.
    QTest::keyClick(&inner, Qt::Key_Down);
    ASSERT_EQ(chords.size(), 1u);
    const int ownBefore = inner.ownKeyCountForTesting;
    QTest::keyClick(&inner, Qt::Key_Space);
    EXPECT_EQ(inner.ownKeyCountForTesting, ownBefore + 1);
    EXPECT_EQ(chords.size(), 1u);
    ASSERT_TRUE(eventsUntil([&] { return inner.isPlaying(); }));
    // Declined, the chord reaches the player's own keys; taken, it does not.
    replies[0](false);
    EXPECT_EQ(inner.ownKeyCountForTesting, ownBefore + 2);
    QTest::keyClick(&inner, Qt::Key_Up);
    ASSERT_EQ(chords.size(), 2u);
    replies[1](true);
    EXPECT_EQ(inner.ownKeyCountForTesting, ownBefore + 2);
    // At the end it pauses there: no rewinding, no looping.
    ASSERT_TRUE(eventsUntil([&] {
        return !inner.isPlaying() && inner.player()->duration() > 0 &&
               inner.player()->position() >= inner.player()->duration() - 100;
    }));
    EXPECT_EQ(inner.player()->playbackState(), QMediaPlayer::PausedState);
    // Switching away stops and removes the player.
    QPointer<QMediaPlayer> engine(inner.player());
    s.show(m.dir + "/weg.zorvikbin");
    EXPECT_EQ(s.view->playerView(), nullptr);
    EXPECT_TRUE(engine.isNull());
}

TEST(PreviewPlayer, BadMediaShowsThePlayersOwnFailureAndNothingEnds) {
    PrivateSound sound;
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const Media& m = Media::shared();
    const std::string truncated = dir + "/kurz.mp4", text = dir + "/text.mp4";
    {
        const auto size = fs::file_size(m.clip);
        fs::copy_file(m.clip, truncated);
        fs::resize_file(truncated, size / 3);
    }
    preview::testsupport::writeBytes(text, "nur Text, kein Film\n");
    Stage s;
    for (const std::string& file : {truncated, text}) {
        SCOPED_TRACE(file);
        s.show(file);
        ASSERT_EQ(s.view->body(), Body::player);
        QMediaPlayer* engine = s.view->playerView()->avPlayerView().player();
        ASSERT_TRUE(eventsUntil([&] {
            return engine->mediaStatus() == QMediaPlayer::InvalidMedia || engine->mediaStatus() == QMediaPlayer::LoadedMedia ||
                   engine->error() != QMediaPlayer::NoError;
        }, firstMediaLoad));
        s.view->playerView()->avPlayerView().togglePlayback();
        QCoreApplication::processEvents();
    }
    s.view->clear();
    EXPECT_EQ(s.view->playerView(), nullptr);
}

// ---- Document view ------------------------------------------------------------------------------

struct DocumentStage {
    QWidget window;
    DocumentPreviewView* view;
    explicit DocumentStage(QSize size = {480, 360}) {
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        view = new DocumentPreviewView(&window);
        layout->addWidget(view);
        window.resize(size);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    bool look(const std::string& path) {
        const int before = view->loadCountForTesting;
        view->setItem(path);
        return eventsUntil([&] { return view->loadCountForTesting > before; }, std::chrono::seconds(60));
    }
};

TEST(DocumentPreview, PicturesDrawScaledAndZoomInSteps) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const std::string jpeg = dir + "/foto.jpg", png = dir + "/bild.png";
    ASSERT_TRUE(preview::testsupport::writePattern(jpeg, 3000, 2000));
    ASSERT_TRUE(preview::testsupport::writePattern(png, 800, 600));
    DocumentStage s;
    for (const std::string& file : {jpeg, png}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(s.look(file));
        EXPECT_EQ(s.view->content(), Content::image);
        // Read at most 2048 pixels wide, drawn fitted into the view.
        EXPECT_LE(s.view->image().width(), 2048);
        EXPECT_FALSE(s.view->zoomFactor());
        EXPECT_LT(s.view->effectiveScale(), 1.0);
    }
    const double fitted = s.view->effectiveScale();
    s.view->zoomIn();
    EXPECT_DOUBLE_EQ(*s.view->zoomFactor(), fitted * 1.25);
    s.view->zoomOut();
    s.view->zoomOut();
    EXPECT_DOUBLE_EQ(*s.view->zoomFactor(), fitted / 1.25);
    s.view->actualSize();
    EXPECT_DOUBLE_EQ(*s.view->zoomFactor(), 1.0);
    s.view->setItem(png);
    EXPECT_FALSE(s.view->zoomFactor());
}

TEST(DocumentPreview, OutsideResourcesAreNeverFetched) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    const std::string secret = dir + "/geheim.png";
    ASSERT_TRUE(preview::testsupport::writePicture(secret, 64, 64, "0xff0000"));
    const std::string svg = dir + "/zeichnung.svg";
    preview::testsupport::writeBytes(
        svg, "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"100\" height=\"80\">"
             "<rect width=\"100\" height=\"80\" fill=\"#2040a0\"/>"
             "<image x=\"0\" y=\"0\" width=\"100\" height=\"80\" xlink:href=\"file://" + secret + "\"/>"
             "<image x=\"0\" y=\"0\" width=\"100\" height=\"80\" href=\"geheim.png\"/>"
             "<image x=\"0\" y=\"0\" width=\"100\" height=\"80\" xlink:href=\"http://127.0.0.1:9/x.png\"/></svg>");
    const std::string html = dir + "/seite.html";
    preview::testsupport::writeBytes(html, "<html><head><link rel=\"stylesheet\" href=\"http://127.0.0.1:9/s.css\"></head>"
                                           "<body><h1>Titel</h1><img src=\"geheim.png\"><img src=\"file://" + secret +
                                           "\"><a href=\"http://127.0.0.1:9/\">Link</a></body></html>");
    DocumentStage s;
    ASSERT_TRUE(s.look(svg));
    ASSERT_EQ(s.view->content(), Content::svg);
    // Blue everywhere: no red picture was drawn over the rectangle.
    const QColor centre = s.view->image().pixelColor(50, 40);
    EXPECT_GT(centre.blue(), 120);
    EXPECT_LT(centre.red(), 80);
    ASSERT_TRUE(s.look(html));
    ASSERT_EQ(s.view->content(), Content::html);
    EXPECT_TRUE(s.view->htmlView()->toPlainText().contains(QStringLiteral("Titel")));
    EXPECT_TRUE(s.view->htmlView()->isReadOnly());
    EXPECT_FALSE(s.view->htmlView()->openLinks());
    EXPECT_FALSE(s.view->htmlView()->openExternalLinks());
    const QImage page = s.view->grab().toImage();
    bool red = false;
    for (int y = 0; y < page.height() && !red; y += 2)
        for (int x = 0; x < page.width() && !red; x += 2) red = page.pixelColor(x, y) == QColor(255, 0, 0);
    EXPECT_FALSE(red);
}

TEST(DocumentPreview, ThumbnailsCardsAndBadInput) {
    preview::testsupport::PrivateThumbnailCache cache;
    std::string dirPattern = preview::testsupport::PrivateThumbnailCache::folder() + "/view-XXXXXX";
    ASSERT_NE(::mkdtemp(dirPattern.data()), nullptr);
    const std::string dir = dirPattern;
    DocumentStage s;
    s.view->thumbnails = std::make_shared<const preview::Thumbnails>();
    // An unknown binary, a name with a line feed and bytes that are no UTF-8: the card.
    const std::string odd = dir + "/zwei\nzeilen \xff.zorvikbin";
    preview::testsupport::writeBytes(odd, std::string("\x01\x02\x00 binary", 10));
    ASSERT_TRUE(s.look(odd));
    EXPECT_EQ(s.view->content(), Content::card);
    EXPECT_EQ(s.view->cardNameLabel()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(s.view->cardNameLabel()->text().startsWith(QStringLiteral("zwei zeilen ")));
    EXPECT_FALSE(s.view->cardSizeLabel()->text().isEmpty());
    // A file gone before its look: the card, with no size.
    ASSERT_TRUE(s.look(dir + "/weg.odt"));
    EXPECT_EQ(s.view->content(), Content::card);
    EXPECT_TRUE(s.view->cardSizeLabel()->text().isEmpty());
    // A PNG whose header claims 30,000 × 30,000 pixels: over the allocation limit, never decoded.
    const std::string huge = dir + "/riesig.png";
    {
        std::string header("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x75\x30\0\0\x75\x30\x08\x02\0\0\0", 29);
        header += std::string("\0\0\0\0", 4);
        preview::testsupport::writeBytes(huge, header);
    }
    ASSERT_TRUE(s.look(huge));
    EXPECT_NE(s.view->content(), Content::image);

    if (!preview::testsupport::sandboxWorks()) {
        std::printf("[  SKIPPED ] thumbnails: the sandbox (bwrap --unshare-all) cannot start here\n");
        return;
    }
    const std::string png = dir + "/thumb.png", odt = dir + "/brief.odt";
    ASSERT_TRUE(preview::testsupport::writePicture(png, 180, 250, "0x30a050"));
    ASSERT_TRUE(preview::testsupport::writeODF(odt, png));
    ASSERT_TRUE(s.look(odt));
    ASSERT_EQ(s.view->content(), Content::thumbnail);
    EXPECT_GT(s.view->image().pixelColor(s.view->image().width() / 2, s.view->image().height() / 2).green(), 120);
    testing::saveScreenshot(s.window, "preview-document-thumbnail");
    EXPECT_TRUE(fs::exists(preview::Thumbnails::cachedPath(odt)));
    DocumentStage again;
    again.view->thumbnails = std::make_shared<const preview::Thumbnails>();
    ASSERT_TRUE(again.look(odt));
    EXPECT_EQ(again.view->content(), Content::thumbnail);
    fs::remove_all(dir);
}

TEST(PreviewDocumentPictures, Screenshots) {
    QTemporaryDir folder;
    const std::string dir = folder.path().toStdString();
    {
        DocumentStage s;
        const std::string jpeg = dir + "/foto.jpg";
        ASSERT_TRUE(preview::testsupport::writePattern(jpeg, 1600, 1200));
        ASSERT_TRUE(s.look(jpeg));
        EXPECT_TRUE(testing::saveScreenshot(s.window, "preview-document-image"));
        const std::string odd = dir + "/Messdaten 2024.zorvikbin";
        preview::testsupport::writeBytes(odd, std::string(12345, '\x01'));
        ASSERT_TRUE(s.look(odd));
        EXPECT_TRUE(testing::saveScreenshot(s.window, "preview-document-card"));
    }
    {
        Stage s;
        s.show(testing::writePDF(dir + "/dokument.pdf", 3));
        ASSERT_TRUE(s.view->pdfView());
        // The pages are drawn as they come: the first one's dark head band.
        EXPECT_TRUE(eventsUntil([&] {
            const QImage image = s.view->pdfView()->viewport()->grab().toImage();
            for (int y = 0; y < image.height(); y += 4)
                for (int x = 0; x < image.width(); x += 4)
                    if (const QColor c = image.pixelColor(x, y); c.blue() > 120 && c.red() < 90 && c.green() < 110) return true;
            return false;
        }));
        EXPECT_TRUE(testing::saveScreenshot(s.window, "preview-document-pdf"));
    }
    {
        PrivateSound sound;
        const Media& m = Media::shared();
        Stage s;
        s.show(m.clip);
        ASSERT_TRUE(s.view->playerView());
        QMediaPlayer* engine = s.view->playerView()->avPlayerView().player();
        eventsUntil([&] { return engine->duration() > 0; }, std::chrono::seconds(10));
        QCoreApplication::processEvents();
        EXPECT_TRUE(testing::saveScreenshot(s.window, "preview-player"));
    }
}

}  // namespace ZORVIK_UNITY_ID
}  // namespace zorvik::paneui
