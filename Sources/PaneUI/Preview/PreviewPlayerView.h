#pragma once
// The preview's media player: the picture of a video (empty for audio) above our own inline bar
// with play/pause, a position slider and the times. A file is loaded paused; playback starts only
// from the bar or with Space, and pauses at the end. Keys go through the preview's shared chord
// queue to the pane's handler first; only plain Space toggles playback at once, past any chords
// still waiting. Only the preview's document host includes this header (the media framework's
// headers stay in its source file). Built in code only. Main thread.

#include "PaneUI/Keys/KeyChordQueue.h"

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QAudioOutput;
class QLabel;
class QMediaPlayer;
class QSlider;
class QToolButton;
class QVideoWidget;

namespace zorvik::paneui {

// The player's own view: picture, bar and the player's keys (Space toggles, Left and Right seek
// five seconds).
class PreviewAVPlayerView final : public QWidget {
public:
    explicit PreviewAVPlayerView(QWidget* parent = nullptr);
    ~PreviewAVPlayerView() override;

    // The seams the preview hands to each of its focusable children.
    KeyChordHandler onKeyChord;
    std::function<void()> onBecomeFirstResponder;
    std::shared_ptr<KeyChordQueue> keyChords = std::make_shared<KeyChordQueue>();
    std::function<bool(const commands::KeyChord&)> isChordBound;

    // The player shown; none before the first load and after a release.
    QMediaPlayer* player() const { return player_.get(); }
    // Shows `player` (with its sound output), replacing and releasing the one before.
    void setPlayer(std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QAudioOutput> output);
    // Pauses the player, releases its item and the player itself.
    void releasePlayer();

    bool isPlaying() const;
    void togglePlayback();
    // Presses the player's own key handling received, in order.
    int ownKeyCountForTesting = 0;

    QVideoWidget* videoWidget() const { return video_; }
    QToolButton* playButton() const { return play_; }
    QSlider* positionSlider() const { return slider_; }
    QLabel* timeLabel() const { return time_; }

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    // The player's own handling of a key, as if no chord handler were there.
    void ownKey(QKeyEvent& event);
    void updateBar();

    QVideoWidget* video_;
    QToolButton* play_;
    QSlider* slider_;
    QLabel* time_;
    std::unique_ptr<QAudioOutput> output_;
    std::unique_ptr<QMediaPlayer> player_;
    std::optional<commands::KeyChord> keyEquivalent_;
    bool dragging_ = false;
};

class PreviewPlayerView final : public QWidget {
public:
    explicit PreviewPlayerView(QWidget* parent = nullptr);
    ~PreviewPlayerView() override;

    PreviewAVPlayerView& avPlayerView() const { return *avPlayerView_; }
    // Loads the local file `path` (bytes of the name kept) into a new player, paused at the start.
    void load(const std::string& path);

private:
    PreviewAVPlayerView* avPlayerView_;
};

// The MIME types of the file formats the media framework decodes.
std::vector<std::string> playableMediaTypes();

// "1:05", "1:02:03"; none below zero.
std::string formatPlayerTime(std::int64_t milliseconds);

}  // namespace zorvik::paneui
