#pragma once
// A one-line label that shows its text literally (never as markup or mnemonics), shortened with an
// ellipsis where the mode says when it does not fit, in the colour of a theme role resolved at
// each paint. Without elision it never gives way: its minimum width is the whole text. Its
// accessible name is its text.

#include "PaneUI/Themes/ThemeRole.h"

#include <QWidget>

class QFontMetricsF;

namespace zorvik::paneui {

class ElidingLabel final : public QWidget {
public:
    explicit ElidingLabel(Qt::TextElideMode mode, QWidget* parent = nullptr);

    void setText(const QString& text);
    const QString& text() const { return text_; }
    void setRole(ThemeRole role);
    ThemeRole role() const { return role_; }
    // Shortens by whole words from the end instead of by the mode (for sentences, not names).
    void setElidesWholeWords(bool wholeWords);
    bool elidesWholeWords() const { return wholeWords_; }
    // Never wider than the whole text in its font of the moment (kept through font changes), so
    // that a label that may give way takes no more than its text from the free width.
    void setCappedToText(bool capped);
    // The text as painted now (elided to the width): the whole text wherever it fits.
    QString shownText() const;

    // `text` shortened to `width` by whole words from the end, with an ellipsis after the last
    // word kept (trailing separators dropped). A number stays with the word after it, so a count
    // never loses its noun. When not even the first word fits, the text is cut at the end.
    static QString elidedAtWords(const QString& text, const QFontMetricsF& metrics, double width);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QString text_;
    Qt::TextElideMode mode_;
    ThemeRole role_ = ThemeRole::text;
    bool wholeWords_ = false;
    bool cappedToText_ = false;

    void applyCap();
};

}  // namespace zorvik::paneui
