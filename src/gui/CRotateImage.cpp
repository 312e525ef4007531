/*
 * Animates a tray icon or a label by turning a pixmap in an endless loop. A time line counts
 * frames from 0 to 360, and each frame number is used as an angle at which the original pixmap is
 * drawn afresh, so that blurring does not build up. The tray version turns counter-clockwise with
 * fixed timing, the label version clockwise with the caller's. The easing curves are also used by
 * the notification window for its fades.
 */
#include "gui/CRotateImage.h"

#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QSystemTrayIcon>

#include "threading/logging/CLogStream.h"

namespace {

const int s_TrayDurationMs = 3000;
const int s_FrameIntervalMs = 80;

} // namespace

CRotateImage::CRotateImage(QSystemTrayIcon *trayIcon, const QPixmap &pixmap)
    : m_Pixmap(pixmap)
    , m_TrayIcon(trayIcon)
    , m_CounterClockwise(true)
{
    setUp(s_TrayDurationMs);
    m_TimeLine.setEasingCurve(easingCurve(EaseInOutCurve));
}

CRotateImage::CRotateImage(QLabel *label, const QPixmap &pixmap, int curveShape, int durationMs)
    : m_Label(label)
    , m_Pixmap(pixmap)
    , m_CounterClockwise(false)
{
    setUp(durationMs);
    // A shape outside this range is ignored and the time line keeps its default curve.
    if (curveShape >= EaseInCurve && curveShape <= CosineCurve)
        m_TimeLine.setEasingCurve(easingCurve(CurveShape(curveShape)));
}

CRotateImage::~CRotateImage() = default;

QEasingCurve CRotateImage::easingCurve(CurveShape shape)
{
    switch (shape) {
    case EaseInCurve:
        return QEasingCurve(QEasingCurve::InCurve);
    case EaseOutCurve:
        return QEasingCurve(QEasingCurve::OutCurve);
    case EaseInOutCurve:
        return QEasingCurve(QEasingCurve::InOutSine);
    case LinearCurve:
        return QEasingCurve(QEasingCurve::Linear);
    // This curve and the cosine one end at the value they start from, so the image swings back
    // instead of making full turns.
    case SineCurve:
        return QEasingCurve(QEasingCurve::SineCurve);
    case CosineCurve:
        return QEasingCurve(QEasingCurve::CosineCurve);
    }
    return QEasingCurve(QEasingCurve::InOutSine);
}

void CRotateImage::setUp(int durationMs)
{
    m_TimeLine.setDuration(durationMs);
    m_TimeLine.setFrameRange(0, 360);
    m_TimeLine.setUpdateInterval(s_FrameIntervalMs);
    // Zero means endless repetition, until stop() is called. With 80 ms between updates, a turn of
    // 3000 ms has about 38 steps.
    m_TimeLine.setLoopCount(0);
    const bool connect_result = connect(&m_TimeLine, &QTimeLine::frameChanged, this, &CRotateImage::onSetAngle);
    ZQ_ASSERT(connect_result);
}

void CRotateImage::start()
{
    if (m_TimeLine.state() != QTimeLine::Running)
        m_TimeLine.start();
}

void CRotateImage::stop()
{
    // The picture stays at the last angle drawn; the next start() begins again at frame 0.
    m_TimeLine.stop();
}

void CRotateImage::onSetAngle(int percent)
{
    // Despite its name the parameter holds degrees. QPainter turns clockwise for positive angles,
    // so frame 90 becomes -90 for the tray icon.
    const int angle = m_CounterClockwise ? -percent : percent;
    if (m_TrayIcon)
        m_TrayIcon->setIcon(QIcon(rotatePixmap(m_Pixmap, angle)));
    if (m_Label)
        m_Label->setPixmap(rotatePixmap(m_Pixmap, angle));
}

QPixmap CRotateImage::rotatePixmap(const QPixmap &pixmap, int angle)
{
    QImage image(pixmap.size(), QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it is cleared to full transparency before drawing.
    image.fill(QColor(0, 0, 0, 0));
    {
        // The inner block ends the painter before the image is converted.
        QPainter painter(&image);
        painter.setBackgroundMode(Qt::TransparentMode);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const int halfWidth = pixmap.width() / 2;
        const int halfHeight = pixmap.height() / 2;
        // Moves the origin to the centre, so the image turns about its middle and not its top-left
        // corner. For 22 x 22 pixels the point (11, 11) stays put. The canvas does not grow, so
        // corners that swing outside it are cut off.
        painter.translate(halfWidth, halfHeight);
        painter.rotate(angle);
        painter.translate(-halfWidth, -halfHeight);
        painter.drawPixmap(image.rect(), pixmap);
    }
    return QPixmap::fromImage(image, Qt::AutoColor);
}
