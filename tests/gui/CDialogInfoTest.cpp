/*
 * Follows the about dialog from its opening to the result of its update check. The dialog
 * schedules the check on the installed clock, so a case decides when it falls due by advancing
 * m_Clock. The request then goes over real HTTP to the local test server, and its answer is
 * awaited in real time. Clock, servers and settings are shared by the cases, which is why init()
 * restores the setting and request counts are compared with an earlier value.
 */
#include <QLabel>
#include <QTimeLine>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../support/CGuiTest.h"
#include "CModalAnswers.h"
#include "CTestRegServer.h"
#include "RegServerCom/CRegServer.h"
#include "core/CGlobal.h"
#include "gui/CDialogInfo.h"
#include "gui/CDialogUpdate.h"
#include "gui/CRotateImage.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CManualClock.h"
#include "transfer/TransferMetaTypes.h"

// The about dialog with the real update dialog, the test registration
// server's update responder and a manual clock for the delayed check.
class CDialogInfoTest : public QObject
{
    Q_OBJECT

    CTestRegServer m_Server;
    CFakeRegServer m_RegServer;
    CManualClock m_Clock;

    // The text is sent as Base64, which keeps its markup apart from the surrounding XML.
    static QByteArray reply(const QString &number)
    {
        return "<korvalink><number>" + number.toUtf8() + "</number><url>https://dl/x</url><text>"
            + QByteArray("<p>new</p>").toBase64() + "</text></korvalink>";
    }
    int updateRequests()
    {
        int count = 0;
        // Each match adds 1 through the bool. The count covers the server's whole request list,
        // not just the current case.
        for (const QJsonValue &request : m_Server.requests())
            count += request.toObject().value(QStringLiteral("path")).toString() == QLatin1String("/update");
        return count;
    }
    static bool checking(const CDialogInfo &info)
    {
        return info.ui.lblUpdateInfo->text() == QLatin1String("Checking for Updates...");
    }

private slots:
    void initTestCase()
    {
        registerTransferMetaTypes();
        CClock::install(&m_Clock);
        QVERIFY(m_Server.start(QStringLiteral("reg")));
        // The server must already be started, because its port becomes part of the URL.
        m_RegServer.m_UpdateProgramUrl = CTransferUrl(QStringLiteral("http://127.0.0.1:%1/update").arg(m_Server.port()));
        ICoreRegServer::install(&m_RegServer);
        QVERIFY(sRegServer()->setDistributor(QStringLiteral("VQXN")));
    }
    void cleanupTestCase()
    {
        // The installed pointers refer to members of this object, so they are cleared before it is
        // destroyed.
        ICoreRegServer::install(nullptr);
        CClock::install(nullptr);
    }
    void init() { sSettings()->setSetting(SettingID::CheckForUpdates, true); }

    // Version and distributor; the strip turns until the check, which runs
    // 3000 ms after opening, reports.
    void noUpdate()
    {
        // The last part of the number matches the build: 3.1.323 equals the running 3.1.0 build
        // 323, so nothing is offered, whereas 3.1.999 in offer() is newer.
        m_Server.respond(QStringLiteral("/update"), 200, reply(QStringLiteral("3.1.323")));
        CDialogUpdate update;
        CDialogInfo info(&update);
        QCOMPARE(info.ui.lblVersionText->text(), QStringLiteral("3.1.0 (Build: 323)"));
        QCOMPARE(info.ui.lblDistributorText->text(), QStringLiteral("VQXN"));
        QVERIFY(checking(info));
        QCOMPARE(info.rotateImage()->timeLine()->state(), QTimeLine::Running);
        const int before = updateRequests();
        // Stops at 2999 ms. The real wait that follows gives a check started too early time to
        // show itself; one more millisecond then makes it due.
        m_Clock.advance(CDialogInfo::CheckDelayMs - 1);
        QTest::qWait(300);
        QVERIFY(checking(info));
        m_Clock.advance(1);
        QTRY_COMPARE_WITH_TIMEOUT(info.ui.lblUpdateInfo->text(), QStringLiteral("No updates available"), 20000);
        QCOMPARE(updateRequests(), before + 1);
        // Asks whether the icon would show if the dialog did, as the dialog itself is never shown.
        QVERIFY(!info.ui.lblUpdateIcon->isVisibleTo(&info));
        QCOMPARE(info.rotateImage()->timeLine()->state(), QTimeLine::NotRunning);
    }

    void checksSwitchedOff()
    {
        sSettings()->setSetting(SettingID::CheckForUpdates, false);
        CDialogUpdate update;
        CDialogInfo info(&update);
        const int before = updateRequests();
        m_Clock.advance(CDialogInfo::CheckDelayMs);
        QTRY_COMPARE(info.ui.lblUpdateInfo->text(), QStringLiteral("Update Disabled"));
        QCOMPARE(updateRequests(), before);
    }

    // An offer empties the strip while the update dialog shows; closing the
    // about dialog before the check still lets the offer come.
    void offer()
    {
        m_Server.respond(QStringLiteral("/update"), 200, reply(QStringLiteral("3.1.999")));
        CDialogUpdate update;
        int offers = 0;
        // A start value the handler cannot produce by hiding the strip, so the empty string
        // expected later proves that it ran and found the strip empty.
        QString stripDuringOffer = QStringLiteral("unset");
        QScopedPointer<CDialogInfo> info(new CDialogInfo(&update));
        CModalAnswers answers([&](QDialog &) {
            ++offers;
            // The second offer arrives when the about dialog is gone, so the pointer has to be
            // tested first.
            if (info)
                stripDuringOffer = info->ui.lblUpdateInfo->isVisibleTo(info.data()) ? info->ui.lblUpdateInfo->text()
                                                                                   : QString();
            return 0;
        });
        m_Clock.advance(CDialogInfo::CheckDelayMs);
        QTRY_COMPARE_WITH_TIMEOUT(offers, 1, 20000);
        QCOMPARE(stripDuringOffer, QString());

        // Building the dialog schedules the check and the next line destroys it. The offer must
        // then come through the update dialog, which is still alive.
        info.reset(new CDialogInfo(&update));
        info.reset();
        m_Clock.advance(CDialogInfo::CheckDelayMs);
        QTRY_COMPARE_WITH_TIMEOUT(offers, 2, 20000);
    }
};

ZQ_GUI_TEST_MAIN(CDialogInfoTest)
#include "CDialogInfoTest.moc"
