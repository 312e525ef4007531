#include <QLabel>
#include <QSystemTrayIcon>
#include <QtTest>

#include "CGuiTest.h"
#include "gui/CRotateImage.h"

namespace {

// 20x20, transparent, with a red square in the upper-left quarter.
QPixmap cornerPicture()
{
    QImage image(20, 20, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = 1; y < 8; ++y)
        for (int x = 1; x < 8; ++x)
            image.setPixelColor(x, y, Qt::red);
    return QPixmap::fromImage(image);
}

bool redAt(const QImage &image, int x, int y)
{
    const QColor colour = image.pixelColor(x, y);
    return colour.alpha() > 200 && colour.red() > 200 && colour.green() < 60;
}

} // namespace

class CRotateImageTest : public QObject
{
    Q_OBJECT

private slots:
    void forms_data();
    void forms();
    void curveArgument_data();
    void curveArgument();
    void startWhileRunningKeepsGoing();
    void rotation_data();
    void rotation();
    void framesTurnTheTargets();
};

void CRotateImageTest::forms_data()
{
    QTest::addColumn<bool>("tray");
    QTest::addColumn<int>("duration");
    QTest::addColumn<int>("curve");
    QTest::addColumn<bool>("counterClockwise");
    QTest::newRow("tray") << true << 3000 << int(QEasingCurve::InOutSine) << true;
    QTest::newRow("label") << false << 2700 << int(QEasingCurve::Linear) << false;
}

void CRotateImageTest::forms()
{
    QFETCH(bool, tray);
    QFETCH(int, duration);
    QFETCH(int, curve);
    QFETCH(bool, counterClockwise);
    QSystemTrayIcon trayIcon;
    QLabel label;
    CRotateImage rotate = tray ? CRotateImage(&trayIcon, cornerPicture())
                               : CRotateImage(&label, cornerPicture(), CRotateImage::LinearCurve, 2700);
    QTimeLine *timeLine = rotate.timeLine();
    QCOMPARE(timeLine->duration(), duration);
    QCOMPARE(int(timeLine->easingCurve().type()), curve);
    QCOMPARE(rotate.isCounterClockwise(), counterClockwise);
    QCOMPARE(timeLine->startFrame(), 0);
    QCOMPARE(timeLine->endFrame(), 360);
    QCOMPARE(timeLine->updateInterval(), 80);
    QCOMPARE(timeLine->loopCount(), 0);
    QCOMPARE(timeLine->state(), QTimeLine::NotRunning);
}

void CRotateImageTest::curveArgument_data()
{
    QTest::addColumn<int>("argument");
    QTest::addColumn<int>("curve");
    // Qt 4's shapes, in the order of its enumeration.
    const QEasingCurve::Type curves[] = { QEasingCurve::InCurve, QEasingCurve::OutCurve, QEasingCurve::InOutSine,
                                          QEasingCurve::Linear, QEasingCurve::SineCurve, QEasingCurve::CosineCurve };
    for (int shape = 0; shape <= 5; ++shape)
        QTest::addRow("shape %d", shape) << shape << int(curves[shape]);
    const int defaultCurve = QTimeLine().easingCurve().type();
    QCOMPARE(defaultCurve, int(QEasingCurve::InOutSine));
    QTest::newRow("6") << 6 << defaultCurve;
    QTest::newRow("large") << 1000 << defaultCurve;
    QTest::newRow("negative") << -1 << defaultCurve;
}

void CRotateImageTest::curveArgument()
{
    QFETCH(int, argument);
    QFETCH(int, curve);
    QLabel label;
    CRotateImage rotate(&label, cornerPicture(), argument, 3600);
    QCOMPARE(int(rotate.timeLine()->easingCurve().type()), curve);
}

void CRotateImageTest::startWhileRunningKeepsGoing()
{
    QLabel label;
    CRotateImage rotate(&label, cornerPicture(), CRotateImage::LinearCurve, 3600);
    rotate.start();
    QCOMPARE(rotate.timeLine()->state(), QTimeLine::Running);
    rotate.timeLine()->setCurrentTime(1800);
    rotate.start();
    QCOMPARE(rotate.timeLine()->state(), QTimeLine::Running);
    QVERIFY(rotate.timeLine()->currentTime() >= 1800);
    QVERIFY(rotate.timeLine()->currentFrame() >= 180);
    rotate.stop();
    QCOMPARE(rotate.timeLine()->state(), QTimeLine::NotRunning);
}

void CRotateImageTest::rotation_data()
{
    QTest::addColumn<int>("angle");
    QTest::addColumn<QPoint>("red");
    QTest::newRow("0") << 0 << QPoint(4, 4);
    QTest::newRow("90, with the clock") << 90 << QPoint(15, 4);
    QTest::newRow("-90, against the clock") << -90 << QPoint(4, 15);
    QTest::newRow("180") << 180 << QPoint(15, 15);
    QTest::newRow("360") << 360 << QPoint(4, 4);
}

void CRotateImageTest::rotation()
{
    QFETCH(int, angle);
    QFETCH(QPoint, red);
    const QImage image = CRotateImage::rotatePixmap(cornerPicture(), angle).toImage();
    QCOMPARE(image.size(), QSize(20, 20));
    QVERIFY(redAt(image, red.x(), red.y()));
    int redCorners = 0;
    for (const QPoint &corner : { QPoint(4, 4), QPoint(15, 4), QPoint(4, 15), QPoint(15, 15) })
        redCorners += redAt(image, corner.x(), corner.y()) ? 1 : 0;
    QCOMPARE(redCorners, 1);
}

void CRotateImageTest::framesTurnTheTargets()
{
    QLabel label;
    CRotateImage labelRotate(&label, cornerPicture(), CRotateImage::LinearCurve, 3000);
    labelRotate.onSetAngle(90);
    QVERIFY(redAt(label.pixmap(Qt::ReturnByValue).toImage(), 15, 4));

    QSystemTrayIcon trayIcon;
    CRotateImage trayRotate(&trayIcon, cornerPicture());
    trayRotate.onSetAngle(90);
    const QImage trayImage = trayIcon.icon().pixmap(20, 20).toImage();
    QVERIFY(redAt(trayImage, 4, 15));
}

ZQ_GUI_TEST_MAIN(CRotateImageTest)
#include "CRotateImageTest.moc"
