#include <QHeaderView>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <QtTest>

#include "../support/CGuiTest.h"
#include "../support/CRecordingLog.h"
#include "IniFile/CIniFileSettings.h"
#include "app/CGuiSettings.h"
#include "kernel/CSettings.h"
#include "misc/CPath.h"

// The layout store: header views, splitters and windows under "gui/<name>".
class CGuiSettingsTest : public QObject
{
    Q_OBJECT

    QTemporaryDir m_Dir;
    QStandardItemModel m_Model { 2, 4 };

    static CIniFileSettings *file() { return sSettings()->getSettingsFile(); }

    std::unique_ptr<QTreeView> makeView()
    {
        std::unique_ptr<QTreeView> view(new QTreeView);
        view->setModel(&m_Model);
        view->header()->resizeSection(0, 50);
        return view;
    }

private slots:
    void initTestCase()
    {
        file()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
    }

    void headerViewsRoundTrip()
    {
        std::unique_ptr<QTreeView> view = makeView();
        // Never stored: the columns stay as they are.
        sGuiSettings()->registerHeaderView(view->header(), QStringLiteral("fresh_Header"));
        QCOMPARE(view->header()->sectionSize(0), 50);

        view->header()->resizeSection(0, 170);
        std::unique_ptr<QTreeView> gone = makeView();
        sGuiSettings()->registerHeaderView(gone->header(), QStringLiteral("a_gone_Header"));
        gone.reset();
        CRecordingLog log;
        log.start();
        {
            CAssertSpy asserts;
            sGuiSettings()->onAboutToQuit();
            QCOMPARE(asserts.count(), 1);
        }
        QTRY_VERIFY(log.contains(QStringLiteral("QHeaderView already gone?")));
        // The view after the gone one was still saved.
        std::unique_ptr<QTreeView> again = makeView();
        sGuiSettings()->loadHeaderView(QStringLiteral("fresh_Header"), again->header());
        QCOMPARE(again->header()->sectionSize(0), 170);
    }

    void garbageLeavesTheViewUnchanged()
    {
        file()->setValue(QStringLiteral("gui/garbage_Header"), QByteArray("not a header state"));
        std::unique_ptr<QTreeView> view = makeView();
        CRecordingLog log;
        log.start();
        sGuiSettings()->loadHeaderView(QStringLiteral("garbage_Header"), view->header());
        QCOMPARE(view->header()->sectionSize(0), 50);
        QTRY_VERIFY(log.contains(QStringLiteral("failed to restore state for header of garbage_Header")));
    }

    void widgets()
    {
        QWidget window;
        window.setGeometry(100, 120, 300, 200);
        CRecordingLog log;
        log.start();
        sGuiSettings()->loadWidget(QStringLiteral("neverStored"), &window);
        QCOMPARE(window.geometry(), QRect(100, 120, 300, 200));
        QCOMPARE(log.count(QStringLiteral("neverStored")), 0);

        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        const QPoint before = window.pos();
        sGuiSettings()->saveWidget(QStringLiteral("window"), &window);
        QCOMPARE(window.pos(), before);
        QVERIFY(file()->value(QStringLiteral("gui/window")).toByteArray().size() > 0);
    }
};

ZQ_GUI_TEST_MAIN(CGuiSettingsTest)
#include "CGuiSettingsTest.moc"
