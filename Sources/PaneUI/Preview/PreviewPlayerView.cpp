#include "PaneUI/Preview/PreviewPlayerView.h"

#include "PaneUI/Keys/KeyPressRouting.h"
#include "PaneUI/Keys/KeyTranslator.h"
#include "PaneUI/Themes/PaneUIText.h"

#include <QAudioOutput>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMediaFormat>
#include <QMediaPlayer>
#include <QMimeType>
#include <QPointer>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QVideoWidget>

#include <fcntl.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>

namespace zorvik::paneui {

namespace {

constexpr qint64 seekStepMilliseconds = 5000;

// The player reads a file by its name as text: a name that does not survive the round trip
// through UTF-8 is reached through a descriptor of the file instead, which keeps the bytes.
class MediaSource {
public:
    explicit MediaSource(const std::string& path) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(path));
        if (QFile::encodeName(name).toStdString() == path) {
            url_ = QUrl::fromLocalFile(name);
            return;
        }
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd_ >= 0) url_ = QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(fd_));
    }
    ~MediaSource() {
        if (fd_ >= 0) ::close(fd_);
    }
    MediaSource(const MediaSource&) = delete;
    MediaSource& operator=(const MediaSource&) = delete;
    const QUrl& url() const { return url_; }

private:
    QUrl url_;
    int fd_ = -1;
};

}  // namespace

std::vector<std::string> playableMediaTypes() {
    std::vector<std::string> types;
    auto add = [&](const QString& name) {
        if (name.isEmpty()) return;
        std::string type = name.toStdString();
        if (std::find(types.begin(), types.end(), type) == types.end()) types.push_back(std::move(type));
    };
    QMediaFormat any;
    for (const QMediaFormat::FileFormat format : any.supportedFileFormats(QMediaFormat::Decode))
        add(QMediaFormat(format).mimeType().name());
    // The GStreamer backend lists only the containers whose demuxer names the streams it yields;
    // those that yield any stream (MP4, QuickTime, Matroska, Ogg) are missing from its list even
    // though it plays them. Such a container counts when a codec it carries decodes.
    using Audio = QMediaFormat::AudioCodec;
    using Video = QMediaFormat::VideoCodec;
    const auto audio = any.supportedAudioCodecs(QMediaFormat::Decode);
    const auto video = any.supportedVideoCodecs(QMediaFormat::Decode);
    auto decodes = [&](std::initializer_list<Audio> a, std::initializer_list<Video> v) {
        for (Audio codec : a)
            if (audio.contains(codec)) return true;
        for (Video codec : v)
            if (video.contains(codec)) return true;
        return false;
    };
    struct Container {
        QMediaFormat::FileFormat format;
        std::initializer_list<Audio> audio;
        std::initializer_list<Video> video;
        const char* alsoType;
    };
    const Container containers[] = {
        {QMediaFormat::MPEG4, {Audio::AAC}, {Video::H264, Video::MPEG4}, nullptr},
        {QMediaFormat::Mpeg4Audio, {Audio::AAC}, {}, nullptr},
        {QMediaFormat::QuickTime, {Audio::AAC}, {Video::H264}, nullptr},
        {QMediaFormat::Matroska, {Audio::Vorbis}, {Video::H264, Video::VP8}, nullptr},
        {QMediaFormat::WebM, {Audio::Vorbis, Audio::Opus}, {Video::VP8, Video::VP9}, nullptr},
        {QMediaFormat::Ogg, {Audio::Vorbis, Audio::Opus}, {Video::Theora}, "audio/ogg"},
        {QMediaFormat::MP3, {Audio::MP3}, {}, nullptr},
        {QMediaFormat::AAC, {Audio::AAC}, {}, nullptr},
    };
    for (const Container& c : containers) {
        if (!decodes(c.audio, c.video)) continue;
        add(QMediaFormat(c.format).mimeType().name());
        if (c.alsoType) add(QString::fromLatin1(c.alsoType));
    }
    return types;
}

std::string formatPlayerTime(std::int64_t milliseconds) {
    const std::int64_t seconds = std::max<std::int64_t>(0, milliseconds) / 1000;
    if (seconds >= 3600) return fmt::format("{}:{:02}:{:02}", seconds / 3600, seconds / 60 % 60, seconds % 60);
    return fmt::format("{}:{:02}", seconds / 60, seconds % 60);
}

// --- PreviewAVPlayerView ---------------------------------------------------------------------

PreviewAVPlayerView::PreviewAVPlayerView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(paneUIString(commands::LocalizationValue("Wiedergabe")));
    video_ = new QVideoWidget(this);
    video_->setFocusPolicy(Qt::NoFocus);
    video_->setAttribute(Qt::WA_TransparentForMouseEvents);
    play_ = new QToolButton(this);
    play_->setFocusPolicy(Qt::NoFocus);
    play_->setAutoRaise(true);
    play_->setObjectName(QStringLiteral("zorv.preview.player.play"));
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setFocusPolicy(Qt::NoFocus);
    slider_->setObjectName(QStringLiteral("zorv.preview.player.position"));
    time_ = new QLabel(this);
    time_->setTextFormat(Qt::PlainText);
    time_->setObjectName(QStringLiteral("zorv.preview.player.time"));

    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(8, 4, 8, 6);
    bar->setSpacing(8);
    bar->addWidget(play_);
    bar->addWidget(slider_, 1);
    bar->addWidget(time_);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(video_, 1);
    column->addLayout(bar);

    connect(play_, &QToolButton::clicked, this, [this] { togglePlayback(); });
    connect(slider_, &QSlider::sliderPressed, this, [this] { dragging_ = true; });
    connect(slider_, &QSlider::sliderReleased, this, [this] {
        dragging_ = false;
        if (player_) player_->setPosition(slider_->value());
    });
    updateBar();
}

PreviewAVPlayerView::~PreviewAVPlayerView() { releasePlayer(); }

void PreviewAVPlayerView::setPlayer(std::unique_ptr<QMediaPlayer> player, std::unique_ptr<QAudioOutput> output) {
    releasePlayer();
    player_ = std::move(player);
    output_ = std::move(output);
    if (!player_) {
        updateBar();
        return;
    }
    if (output_) player_->setAudioOutput(output_.get());
    player_->setVideoOutput(video_);
    QMediaPlayer* p = player_.get();
    connect(p, &QMediaPlayer::positionChanged, this, [this] { updateBar(); });
    connect(p, &QMediaPlayer::durationChanged, this, [this] { updateBar(); });
    connect(p, &QMediaPlayer::playbackStateChanged, this, [this] { updateBar(); });
    connect(p, &QMediaPlayer::mediaStatusChanged, this, [this, p](QMediaPlayer::MediaStatus status) {
        // At the end the player stays paused there: no rewinding, no looping.
        if (status == QMediaPlayer::EndOfMedia && player_.get() == p) {
            p->pause();
            p->setPosition(p->duration());
        }
        updateBar();
    });
    updateBar();
}

void PreviewAVPlayerView::releasePlayer() {
    if (player_) {
        player_->disconnect(this);
        player_->pause();
        player_->setSource(QUrl());
        player_->setVideoOutput(nullptr);
        player_->setAudioOutput(nullptr);
    }
    player_.reset();
    output_.reset();
    if (play_) updateBar();
}

bool PreviewAVPlayerView::isPlaying() const {
    return player_ && player_->playbackState() == QMediaPlayer::PlayingState;
}

void PreviewAVPlayerView::togglePlayback() {
    if (!player_) return;
    if (isPlaying()) {
        player_->pause();
    } else {
        // From the end, playing starts again at the beginning.
        if (player_->duration() > 0 && player_->position() >= player_->duration()) player_->setPosition(0);
        player_->play();
    }
    updateBar();
}

void PreviewAVPlayerView::updateBar() {
    const bool playing = isPlaying();
    play_->setIcon(style()->standardIcon(playing ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
    play_->setToolTip(paneUIString(commands::LocalizationValue(playing ? "Pause" : "Abspielen")));
    play_->setEnabled(player_ != nullptr);
    const qint64 duration = player_ ? std::max<qint64>(0, player_->duration()) : 0;
    const qint64 position = player_ ? std::clamp<qint64>(player_->position(), 0, std::max<qint64>(duration, 0)) : 0;
    slider_->setEnabled(player_ && duration > 0);
    slider_->setRange(0, static_cast<int>(std::min<qint64>(duration, INT32_MAX)));
    if (!dragging_) slider_->setValue(static_cast<int>(std::min<qint64>(position, INT32_MAX)));
    time_->setText(QString::fromStdString(formatPlayerTime(position) + " / " + formatPlayerTime(duration)));
}

void PreviewAVPlayerView::ownKey(QKeyEvent& event) {
    ++ownKeyCountForTesting;
    switch (event.key()) {
        case Qt::Key_Space:
            if (event.modifiers() == Qt::NoModifier) {
                togglePlayback();
                event.accept();
                return;
            }
            break;
        case Qt::Key_Left:
        case Qt::Key_Right:
            if (player_ && event.modifiers() == Qt::NoModifier) {
                const qint64 delta = event.key() == Qt::Key_Left ? -seekStepMilliseconds : seekStepMilliseconds;
                player_->setPosition(std::clamp<qint64>(player_->position() + delta, 0, std::max<qint64>(0, player_->duration())));
                event.accept();
                return;
            }
            break;
        default: break;
    }
    QWidget::keyPressEvent(&event);
}

bool PreviewAVPlayerView::event(QEvent* event) {
    if (onKeyChord && (event->type() == QEvent::ShortcutOverride || event->type() == QEvent::KeyPress)) {
        if (KeyPressRouting::routeKeyEvent(*event, keyEquivalent_, *keyChords, onKeyChord, isChordBound, hasFocus(),
                                           [this](QKeyEvent* key) { keyPressEvent(key); }))
            return true;
    }
    return QWidget::event(event);
}

void PreviewAVPlayerView::keyPressEvent(QKeyEvent* event) {
    if (!onKeyChord) {
        ownKey(*event);
        return;
    }
    const auto chord = KeyTranslator::chord(*event);
    if (chord && chord->key().kind() == commands::KeyKind::space && chord->modifiers().empty()) {
        // Play and pause answer at once, whatever still waits in the queue.
        ownKey(*event);
        return;
    }
    QPointer<PreviewAVPlayerView> self(this);
    KeyPressRouting::enqueuePress(*keyChords, onKeyChord, *event, this, [self](QKeyEvent& key, bool) {
        if (self) self->ownKey(key);
    });
}

void PreviewAVPlayerView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (onBecomeFirstResponder) onBecomeFirstResponder();
}

void PreviewAVPlayerView::mousePressEvent(QMouseEvent* event) {
    if (!hasFocus()) setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(event);
}

// --- PreviewPlayerView -------------------------------------------------------------------------

PreviewPlayerView::PreviewPlayerView(QWidget* parent) : QWidget(parent), avPlayerView_(new PreviewAVPlayerView) {
    setObjectName(QStringLiteral("zorv.preview.player"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(avPlayerView_);
    setFocusProxy(avPlayerView_);
}

PreviewPlayerView::~PreviewPlayerView() = default;

void PreviewPlayerView::load(const std::string& path) {
    avPlayerView_->releasePlayer();
    auto player = std::make_unique<QMediaPlayer>();
    auto output = std::make_unique<QAudioOutput>();
    auto source = std::make_shared<MediaSource>(path);
    // The descriptor, where one is needed, lives as long as the player.
    QObject::connect(player.get(), &QObject::destroyed, [source] {});
    avPlayerView_->setPlayer(std::move(player), std::move(output));
    avPlayerView_->player()->setSource(source->url());
}

}  // namespace zorvik::paneui
