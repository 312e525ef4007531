#include <QtTest>

#include "../ZQ2DataModules/CControllerFixture.h"
#include "../support/CGuiTest.h"
#include "gui/CMainFormBase.h"
#include "gui/CTreeViewFiles.h"
#include "gui/GuiResources.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"

namespace {

// The pixels close to the colour within the rectangle.
int countColour(const QImage &image, const QRect &area, const QColor &colour)
{
    int count = 0;
    const QRect inside = area & image.rect();
    for (int y = inside.top(); y <= inside.bottom(); ++y)
        for (int x = inside.left(); x <= inside.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (qAbs(pixel.red() - colour.red()) <= 6 && qAbs(pixel.green() - colour.green()) <= 6
                && qAbs(pixel.blue() - colour.blue()) <= 6)
                ++count;
        }
    return count;
}

// A colour of the picture as it shows on the view's white.
QColor onWhite(const QColor &colour)
{
    const auto blend = [&colour](int part) { return (part * colour.alpha() + 255 * (255 - colour.alpha())) / 255; };
    return QColor(blend(colour.red()), blend(colour.green()), blend(colour.blue()));
}

// The box of the pixels that are not white.
QRect inkBox(const QImage &image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF)
                box |= QRect(x, y, 1, 1);
    return box;
}

} // namespace

// The file tree's state picture (synchronisation off, busy, ...) under
// Xvfb: drawn in the room below the rows, never over a row.
class CTreeViewFilesScreenshotTest : public QObject
{
    Q_OBJECT

    CControllerFixture m_Fixture;

    static CTreeViewFiles *view() { return sMainFormBase()->treeViewFiles(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_Fixture.setUpController());
        sSettings()->setSetting(SettingID::Online, true);
    }
    void cleanupTestCase()
    {
        sMainFormBase()->hide();
        m_Fixture.tearDownController();
    }

    // Rows down past the middle of the view, as in a Space of a few files:
    // the ring and the bar of the picture lie below the last row.
    void syncOffBelowTheRows()
    {
        for (int i = 0; i < 12; ++i)
            m_Fixture.file(QStringLiteral("/"), QStringLiteral("report %1.txt").arg(i, 2, 10, QLatin1Char('0')), true);
        m_Fixture.refresh();
        m_Fixture.fetchAll();
        CMainFormBase *window = sMainFormBase();
        window->resize(1000, 640);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        view()->expandAll();
        view()->setMainBackground(CTreeViewFiles::BG_SyncOff);
        QCoreApplication::processEvents();

        const QImage shot = GuiTest::keepScreenshot(window, QStringLiteral("gui-file-tree-sync-off"));
        QVERIFY(GuiTest::hasDifferentPixels(shot));
        const QRect free = view()->freeArea();
        QVERIFY2(free.top() > view()->viewport()->height() / 2, qPrintable(QString::number(free.top())));

        initGuiResources();
        const QImage picture(QStringLiteral(":/backgrounds/backgrounds/sync_off.png"));
        const QColor bar = onWhite(picture.pixelColor(picture.width() / 2, 8));
        // The ring: the first coloured pixel across the middle of the picture.
        QColor ring;
        for (int x = 0; x < picture.width() && !ring.isValid(); ++x)
            if (qAlpha(picture.pixel(x, picture.height() * 3 / 5)) > 0
                && (picture.pixel(x, picture.height() * 3 / 5) & 0xFFFFFF) != 0xFFFFFF)
                ring = onWhite(picture.pixelColor(x + 3, picture.height() * 3 / 5));
        QVERIFY(ring.isValid() && ring != QColor(Qt::white) && bar != QColor(Qt::white));
        // As the screen shows it.
        const QImage drawn =
            shot.copy(QRect(view()->viewport()->mapTo(window, QPoint(0, 0)), view()->viewport()->size()));
        const QRect rows(0, 0, drawn.width(), free.top());
        QCOMPARE(countColour(drawn, rows, bar), 0);
        QCOMPARE(countColour(drawn, rows, ring), 0);
        QVERIFY(countColour(drawn, free, ring) > 100);
        QVERIFY(countColour(drawn, free, bar) > 100);
        view()->resetMainBackground(CTreeViewFiles::BG_SyncOff);
        window->hide();
    }

    // Without rows the whole view is room: the busy picture at its own size
    // in the middle; with no state nothing is drawn.
    void busyPictureInTheMiddleOfAnEmptyView()
    {
        CTreeViewFiles tree;
        tree.resize(300, 200);
        tree.setMainBackground(CTreeViewFiles::BG_Busy);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        QImage drawn = tree.viewport()->grab().toImage();
        const QRect ink = inkBox(drawn);
        const QSize busy = QPixmap(QStringLiteral(":/images/icons/images/busy.png")).size();
        QVERIFY(!ink.isEmpty());
        QVERIFY2(ink.width() <= busy.width() && ink.height() <= busy.height(), qPrintable(QString::number(ink.width())));
        const QPoint offset = ink.center() - drawn.rect().center();
        QVERIFY2(qAbs(offset.x()) <= 2 && qAbs(offset.y()) <= 2,
                 qPrintable(QStringLiteral("%1,%2").arg(offset.x()).arg(offset.y())));
        tree.resetMainBackground(CTreeViewFiles::BG_Busy);
        drawn = tree.viewport()->grab().toImage();
        QVERIFY(inkBox(drawn).isEmpty());
    }
};

ZQ_GUI_TEST_MAIN(CTreeViewFilesScreenshotTest)
#include "CTreeViewFilesScreenshotTest.moc"
