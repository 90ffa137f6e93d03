// The editor's text view on a 20,000,000-byte, 1,000,000-line file and on one line of 1,000,000
// characters, against the tools a user would reach for: vim opening the file (`vim -es`), sed
// replacing a word on every line, and a stock QPlainTextEdit holding the same text for a keystroke.
// Also a page step on the large file against the same on a 1,000-line text, and the peak memory
// that decoding, showing and painting added; and a file of 20,000,000 line feeds. Drawn offscreen.
// Usage: EditorViewBench   (its files are made in a temporary folder and removed after)

#include "BenchSupport.h"

#include "Commands/Editor/EditorTextCodec.h"
#include "PaneUI/Editor/EditorTextView.h"

#include <sys/resource.h>

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QScrollBar>
#include <QKeyEvent>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace zorvik::commands;
using zorvik::paneui::EditorTextView;

namespace {

// A key press and release sent straight to the widget, as a person's key would arrive.
void press(QWidget* target, Qt::Key key, const QString& text = {}) {
    QKeyEvent down(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &up);
}

long peakKilobytes() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string vimOpen(const std::filesystem::path& file) {
    return "vim -es -u NONE -i NONE -n -c q '" + file.string() + "'";
}

// A shown view of 1000 × 700 with the focus.
struct Shown {
    QWidget window;
    EditorTextView* view;
    Shown() {
        view = new EditorTextView(&window);
        view->resize(1000, 700);
        window.resize(1000, 700);
        window.show();
        view->setFocus();
        QApplication::processEvents();
    }
    void paint() { view->viewport()->repaint(); }
};

double pageStep(Shown& shown) {
    return zorvik::bench::secondsOf([&] {
        for (int i = 0; i < 20; ++i) {
            press(shown.view, Qt::Key_PageDown);
            shown.paint();
        }
    }) / 20;
}

double keystroke(QWidget* target, QWidget* painted) {
    return zorvik::bench::secondsOf([&] {
        for (int i = 0; i < 20; ++i) {
            press(target, Qt::Key_X, QStringLiteral("x"));
            painted->repaint();
        }
    }) / 20;
}

double plainTextKeystroke(const QString& text, int caretLine) {
    QPlainTextEdit edit;
    edit.resize(1000, 700);
    edit.setFont(QFont(QStringLiteral("DejaVu Sans Mono")));
    edit.setPlainText(text);
    edit.show();
    QTextCursor cursor(edit.document()->findBlockByNumber(caretLine));
    edit.setTextCursor(cursor);
    edit.setFocus();
    QApplication::processEvents();
    edit.viewport()->repaint();
    return keystroke(&edit, edit.viewport());
}

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    char pattern[] = "/tmp/zorvik-editor-view-bench-XXXXXX";
    if (!::mkdtemp(pattern)) return 1;
    const fs::path folder = pattern;
    const fs::path text = folder / "text.txt", words = folder / "words.txt", longLine = folder / "long.txt";
    {
        // 1,000,000 lines of 19 characters and a line feed: 20,000,000 bytes; the same with a word
        // to replace on every line; and one line of 1,000,000 characters.
        std::string content, wordy;
        content.reserve(20'000'000);
        wordy.reserve(20'000'000);
        for (int i = 0; i < 1'000'000; ++i) {
            char line[21];
            std::snprintf(line, sizeof line, "Zeile %013d\n", i);
            content.append(line, 20);
            std::snprintf(line, sizeof line, "abcd %014d\n", i);
            wordy.append(line, 20);
        }
        std::ofstream(text, std::ios::binary) << content;
        std::ofstream(words, std::ios::binary) << wordy;
        std::string one;
        for (int i = 0; i < 100'000; ++i) one += "wort wort ";
        std::ofstream(longLine, std::ios::binary) << one;
    }
    zorvik::bench::secondsOfCommand("cat '" + text.string() + "' '" + words.string() + "' '" + longLine.string() + "'");

    {
        Shown shown;
        const auto bytes = readFile(text);
        const long before = peakKilobytes();
        const double ours = zorvik::bench::secondsOf([&] {
            auto decoded = EditorTextCodec::decode(bytes);
            if (!decoded) return;
            shown.view->replaceAllUTF8(decoded->text);
            shown.paint();
        });
        const long added = peakKilobytes() - before;
        zorvik::bench::reportRatio("decode, show, first paint (20 MB)", ours, "vim -es",
                                   zorvik::bench::secondsOfCommand(vimOpen(text)));
        std::printf("%-40s %8.2fx the file size\n", "peak memory added", added * 1024.0 / 20'000'000);

        Shown small;
        QString thousand;
        for (int i = 0; i < 1000; ++i) thousand += QStringLiteral("Zeile %1\n").arg(i, 13, 10, QLatin1Char('0'));
        small.view->replaceAll(thousand);
        small.paint();
        const double bigStep = pageStep(shown), smallStep = pageStep(small);
        zorvik::bench::reportRatio("page step on 1,000,000 lines", bigStep, "on 1,000 lines", smallStep);

        shown.view->placeCaret(500'000, 5);
        shown.paint();
        const double ourKey = keystroke(shown.view, shown.view->viewport());
        const double theirKey = plainTextKeystroke(shown.view->string(), 499'999);
        zorvik::bench::reportRatio("keystroke in the middle", ourKey, "QPlainTextEdit", theirKey);
    }
    {
        Shown shown;
        const auto bytes = readFile(words);
        auto decoded = EditorTextCodec::decode(bytes);
        if (!decoded) return 1;
        shown.view->replaceAllUTF8(decoded->text);
        shown.paint();
        std::int64_t replaced = 0;
        const double ours = zorvik::bench::secondsOf([&] {
            replaced = shown.view->replaceAllMatches(QStringLiteral("abcd"), QStringLiteral("wxyz"));
            shown.paint();
        });
        if (replaced != 1'000'000) std::fprintf(stderr, "replaced %lld\n", static_cast<long long>(replaced));
        const std::string out = (folder / "out.txt").string();
        zorvik::bench::reportRatio("Alle ersetzen, a word on every line", ours, "sed > out",
                                   zorvik::bench::secondsOfCommand("sh -c \"sed 's/abcd/wxyz/g' '" + words.string() +
                                                                   "' > '" + out + "'\""));
    }
    {
        Shown shown;
        const auto bytes = readFile(longLine);
        double ours = zorvik::bench::secondsOf([&] {
            auto decoded = EditorTextCodec::decode(bytes);
            if (!decoded) return;
            shown.view->replaceAllUTF8(decoded->text);
            shown.paint();
        });
        zorvik::bench::reportRatio("first paint, one 1,000,000-char line", ours, "vim -es",
                                   zorvik::bench::secondsOfCommand(vimOpen(longLine)));
        shown.view->placeCaret(1, 500'000);
        shown.paint();
        const double ourKey = keystroke(shown.view, shown.view->viewport());
        const QString line = shown.view->string();
        QPlainTextEdit edit;
        edit.resize(1000, 700);
        edit.setPlainText(line);
        edit.show();
        QTextCursor cursor(edit.document());
        cursor.setPosition(500'000);
        edit.setTextCursor(cursor);
        edit.setFocus();
        QApplication::processEvents();
        edit.viewport()->repaint();
        zorvik::bench::reportRatio("keystroke in the long line", ourKey, "QPlainTextEdit",
                                   keystroke(&edit, edit.viewport()));
    }
    {
        // 20,000,000 line feeds: 20,000,001 lines, the most a legal file can have.
        const fs::path feeds = folder / "feeds.txt";
        std::ofstream(feeds, std::ios::binary) << std::string(20'000'000, '\n');
        Shown shown;
        const auto bytes = readFile(feeds);
        const double ours = zorvik::bench::secondsOf([&] {
            auto decoded = EditorTextCodec::decode(bytes);
            if (!decoded) return;
            shown.view->replaceAllUTF8(decoded->text);
            shown.paint();
        });
        zorvik::bench::reportRatio("decode, show, paint 20,000,000 LFs", ours, "vim -es",
                                   zorvik::bench::secondsOfCommand(vimOpen(feeds)));
        const double step = pageStep(shown);
        std::printf("%-40s %8.4f s\n", "page step there", step);
    }
    fs::remove_all(folder);
    return 0;
}
