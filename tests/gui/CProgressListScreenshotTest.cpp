#include <QFileInfo>
#include <QLabel>
#include <QStackedWidget>

#include "../support/CGuiTest.h"
#include "CGuiOperationFixture.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CGuiEventsProgressWidget.h"
#include "gui/CMacStyleSheetProgressBar.h"

// The "Operations in progress" list with one running operation and one that
// failed on a locked Space, as the user sees it.
class CProgressListScreenshotTest : public QObject
{
    Q_OBJECT

    CGuiOperationFixture m_Fixture;

private slots:
    void init() { QVERIFY(m_Fixture.setUp()); }
    void cleanup() { m_Fixture.tearDown(); }

    void runningAndFailedRows()
    {
        CGuiEventsProgressList list;
        list.resize(320, 70);

        CGenerateEvent running;
        for (int i = 0; i < 4; ++i)
            running.createDirectory(m_Fixture.m_RootID, QStringLiteral("Reports %1").arg(i), false);
        const quint32 first = running.getEntries().at(0).guiEventID();
        const quint32 second = running.getEntries().at(1).guiEventID();
        const QByteArray runningID = list.createProgressWidget(running, nullptr, QStringLiteral("Create Folder"), nullptr);

        // Another operation holds the Space: the second group is refused.
        CGenerateEvent refused;
        refused.createDirectory(m_Fixture.m_RootID, QStringLiteral("Later"), false);
        const QByteArray refusedID = list.createProgressWidget(refused, nullptr, QStringLiteral("Rename Files"), nullptr);

        CGuiOperationFixture::reportFinished(runningID, first, true);
        CGuiOperationFixture::reportStarted(runningID, second, QStringLiteral("Creating folder \"Reports 1\""));
        QVERIFY(QMetaObject::invokeMethod(list.progressWidget(runningID), "onForceShow"));
        QTRY_VERIFY(list.isVisible());
        QTRY_COMPARE(list.progressWidget(runningID)->prgBarProgress->value(), 1);
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        QCOMPARE(list.progressWidget(refusedID)->stackedWidget->currentIndex(), 1);
        QCOMPARE(list.rows().size(), 2);
        QTest::qWait(100);

        const QImage image = GuiTest::keepScreenshot(&list, QStringLiteral("gui-operations-in-progress"));
        QVERIFY(GuiTest::hasDifferentPixels(image));
        QVERIFY(image.height() >= 2 * 70);
        if (qEnvironmentVariableIsSet("ZQ_SCREENSHOT_DIR"))
            QVERIFY(QFileInfo::exists(qEnvironmentVariable("ZQ_SCREENSHOT_DIR") + "/gui-operations-in-progress.png"));
    }
};

ZQ_GUI_TEST_MAIN(CProgressListScreenshotTest)
#include "CProgressListScreenshotTest.moc"
