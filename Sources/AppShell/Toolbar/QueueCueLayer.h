#pragma once
// The short cue the job queue indicator plays when a job arrives: a pulse (an accent outline that
// grows from 0.8 to 1.25 times the indicator while it fades out, 0.35 s) or, with reduced motion,
// a flash (an accent tint that fades in and out, 0.25 s). Invisible at rest. A new cue replaces a
// running one. The item view owns it and paints it on top of everything else.

#include <QObject>

#include <cstdint>
#include <memory>

class QPainter;
class QRectF;
class QVariantAnimation;
class QWidget;

namespace zorvik::appshell {

class QueueCueLayer final : public QObject {
public:
    enum class Cue : std::uint8_t { none, pulse, flash };

    explicit QueueCueLayer(QObject* parent = nullptr);
    ~QueueCueLayer() override;

    // Each cue repaints `in`, the view the layer belongs to, while it runs.
    void pulse(QWidget& in);
    void flash(QWidget& in);

    std::int64_t pulseCount() const { return pulseCount_; }
    std::int64_t flashCount() const { return flashCount_; }
    // The cue under way; none once its animation has run.
    Cue running() const;

    // Draws the running cue over `bounds`; nothing at rest.
    void paint(QPainter& painter, const QRectF& bounds) const;

private:
    void start(QWidget& in, Cue cue);

    std::int64_t pulseCount_ = 0;
    std::int64_t flashCount_ = 0;
    Cue cue_ = Cue::none;
    QVariantAnimation* animation_ = nullptr;  // a child of the layer
};

}  // namespace zorvik::appshell
