#pragma once

#include <QEasingCurve>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QTimeLine>

class QLabel;
class QSystemTrayIcon;

// Spins a picture as a busy indicator, in a label (with the clock) or as
// the tray icon (against the clock, 3000 ms, ease in and out). One turn is
// the frames 0 to 360 (the angle in degrees), one every 80 ms, endlessly;
// each frame turns the stored picture afresh.
class CRotateImage : public QObject
{
    Q_OBJECT

public:
    // Qt 4's time-line curve shapes (Qt 5.15 keeps them only as deprecated
    // names), mapped to the easing curves Qt gives them.
    enum CurveShape { EaseInCurve = 0, EaseOutCurve, EaseInOutCurve, LinearCurve, SineCurve, CosineCurve };
    static QEasingCurve easingCurve(CurveShape shape);

    CRotateImage(QSystemTrayIcon *trayIcon, const QPixmap &pixmap);
    // The curve is a CurveShape value; another value keeps the time line's
    // default (ease in and out).
    CRotateImage(QLabel *label, const QPixmap &pixmap, int curveShape, int durationMs);
    ~CRotateImage() override;

    // Starts the turning unless it runs already.
    void start();
    // Stops it; the picture keeps its last angle.
    void stop();

    QTimeLine *timeLine() { return &m_TimeLine; }
    bool isCounterClockwise() const { return m_CounterClockwise; }

    static QPixmap rotatePixmap(const QPixmap &pixmap, int angle);

public slots:
    void onSetAngle(int percent);

private:
    void setUp(int durationMs);

    QTimeLine m_TimeLine;
    QPointer<QLabel> m_Label;
    QPixmap m_Pixmap;
    QPointer<QSystemTrayIcon> m_TrayIcon;
    bool m_CounterClockwise;
};
