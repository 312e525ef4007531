#include <QDesktopServices>
#include <QFile>
#include <QProgressBar>
#include <QUrlQuery>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../gui/CModalAnswers.h"
#include "../support/CGuiTest.h"
#include "RegServerCom/CRegServer.h"
#include "app/CMainController.h"
#include "app/GuiGlobal.h"
#include "core/CNetworkState.h"
#include "core/CSpaceHandle.h"
#include "core/CTaskManager.h"
#include "gui/CDialogSendLogFiles.h"
#include "gui/CMacStyleSheetProgressBar.h"
#include "gui/CMainFormBase.h"
#include "gui/Ui_frmKorvalinkMain.h"
#include "kernel/CSettings.h"

// Collects the URLs handed to the desktop.
class CUrlCatcher : public QObject
{
    Q_OBJECT

public:
    QList<QUrl> m_Urls;

public slots:
    void open(const QUrl &url) { m_Urls << url; }
};

// The main controller's invitation check, web pages, account events and
// support entries over the member fixture.
class CMainControllerAccountTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    CMainController *m_Controller = nullptr;
    CUrlCatcher m_Catcher;

    static CMainFormBase *window() { return sMainFormBase(); }
    static void setOnline(bool online) { sSettings()->setSetting(SettingID::Online, online); }
    static void setSpaceUrl(quint32 spaceID, const QString &url)
    {
        const CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__));
        QVERIFY(space && space->setSpaceURLInDB(url));
    }
    void invoke(const char *slot) { QVERIFY(QMetaObject::invokeMethod(m_Controller, slot)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        sNetworkState()->setOnlineProbe([] { return true; });
        m_Controller = sMainController();
        m_Controller->setInvitationCheckPeriod(5);
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &m_Catcher, "open");
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &m_Catcher, "open");
    }
    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        m_World.tearDown();
        sTaskManager()->stop();
    }
    void init()
    {
        setOnline(true);
        m_Catcher.m_Urls.clear();
        window()->clearViewStack();
        window()->pushView(CMainFormBase::MV_Spaces);
        window()->updateCurrentView();
        m_World.takeNotificationTypes();
    }

    void invitationCheckOfflineDoesNothing()
    {
        setOnline(false);
        m_Controller->onCheckForInvitations();
        QVERIFY(!m_Controller->isInvitationCheckRunning());
        QCOMPARE(window()->viewStack(), QList<int>({ CMainFormBase::MV_Spaces }));
    }

    // Without an answer the bar climbs by 5 to 95, then the invitation view
    // (no invitations here) replaces the progress page.
    void invitationCheckRunsOutAfterTwentyTicks()
    {
        QList<int> values;
        QProgressBar *bar = window()->getUi()->prgBarInvitationProggress;
        connect(bar, &QProgressBar::valueChanged, this, [&values](int value) { values << value; });
        m_Controller->onCheckForInvitations();
        QVERIFY(m_Controller->isInvitationCheckRunning());
        // The registration client's next answer ends the check.
        QVERIFY(sRegServer()->pollerTask().isUserRequestedCheck());
        QCOMPARE(window()->currentViewID(), int(CMainFormBase::MV_InvitationProgress));
        m_Controller->onCheckForInvitations(); // a second request while one runs
        QTRY_VERIFY_WITH_TIMEOUT(!m_Controller->isInvitationCheckRunning(), 20000);
        disconnect(bar, nullptr, this, nullptr);
        QList<int> expected;
        for (int value = 5; value <= 95; value += 5)
            expected << value;
        QCOMPARE(values.mid(values.indexOf(5), 19), expected);
        QVERIFY(!values.contains(100));
        QCOMPARE(m_Controller->invitationCheckProgress(), 0);
        QCOMPARE(window()->currentViewID(), int(CMainFormBase::MV_NoInvitations));
    }

    // What ends a running check: the server's answers and the user.
    void invitationCheckEnds_data()
    {
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("ends");
        QTest::addColumn<int>("viewAfter");
        QTest::newRow("no new invitation in this answer") << "got false" << false
                                                          << int(CMainFormBase::MV_InvitationProgress);
        QTest::newRow("new invitation") << "got true" << true << int(CMainFormBase::MV_NoInvitations);
        QTest::newRow("no new messages") << "none" << true << int(CMainFormBase::MV_NoInvitations);
        QTest::newRow("abort button") << "abort" << true << int(CMainFormBase::MV_NoInvitations);
        QTest::newRow("close button") << "close" << true << int(CMainFormBase::MV_Spaces);
    }
    void invitationCheckEnds()
    {
        QFETCH(QString, what);
        QFETCH(bool, ends);
        QFETCH(int, viewAfter);
        m_Controller->setInvitationCheckPeriod(60000);
        m_Controller->onCheckForInvitations();
        m_Controller->setInvitationCheckPeriod(5);
        QVERIFY(m_Controller->isInvitationCheckRunning());
        if (what == "got false")
            emit sSwitchBoard()->doGotNewInvitation(false);
        else if (what == "got true")
            emit sSwitchBoard()->doGotNewInvitation(true);
        else if (what == "none")
            emit sSwitchBoard()->doNoNewInvitation();
        else if (what == "abort")
            invoke("onGotInvitation");
        else
            invoke("onStopCheckInvitations");
        QCoreApplication::processEvents();
        QCOMPARE(m_Controller->isInvitationCheckRunning(), !ends);
        QCOMPARE(window()->currentViewID(), viewAfter);
        if (!ends)
            invoke("onStopCheckInvitations");
        QVERIFY(!m_Controller->isInvitationCheckRunning());
    }

    void noAnswerWithoutCheckShowsNothing()
    {
        emit sSwitchBoard()->doNoNewInvitation();
        QCoreApplication::processEvents();
        QCOMPARE(window()->viewStack(), QList<int>({ CMainFormBase::MV_Spaces }));
    }

    // The redirector's pages, without the URL's credentials, the query
    // items encoded.
    void webPages_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<QString>("page");
        QTest::newRow("forum") << "onShowWebForum" << "forum";
        QTest::newRow("tutorials") << "onShowTutorials" << "tutorials";
        QTest::newRow("faq") << "onShowFAQ" << "faq";
    }
    void webPages()
    {
        QFETCH(QString, slot);
        QFETCH(QString, page);
        CRegServer *server = sRegServer();
        server->setRegServerList(QByteArray("[home]\nreg-server-url=https://reg.example/\n"
                                            "redirector-url=https://bob:secret@go.example:8443/redirect\n"), true);
        QVERIFY(server->setRegServerName(QStringLiteral("home")));
        invoke(slot.toLatin1().constData());
        QCOMPARE(m_Catcher.m_Urls.size(), 1);
        const QUrl url = m_Catcher.m_Urls.first();
        QCOMPARE(url.toString(QUrl::RemoveQuery), QStringLiteral("https://go.example:8443/redirect"));
        QVERIFY(url.userInfo().isEmpty());
        const QUrlQuery query(url);
        QCOMPARE(query.queryItems().size(), 3);
        QCOMPARE(query.queryItems().at(0).first, QStringLiteral("lang"));
        QCOMPARE(query.queryItems().at(1).first, QStringLiteral("distr"));
        QCOMPARE(query.queryItemValue(QStringLiteral("page")), page);
    }

    void webPageWithoutRedirectorOpensNothing()
    {
        CRegServer *server = sRegServer();
        server->setRegServerList(QByteArray("[home]\nreg-server-url=https://reg.example/\n"), true);
        QVERIFY(server->setRegServerName(QStringLiteral("home")));
        QVERIFY(server->getRedirectorUrl().isEmpty());
        invoke("onShowFAQ");
        QVERIFY(m_Catcher.m_Urls.isEmpty());
    }

    // A vector computed by hand: md5("sp42" "orders.example" "ålice" salt).
    void storageOrderUrlCarriesTheCheck()
    {
        const QUrl url = CMainController::storageOrderUrl(CTransferUrl(QStringLiteral("zq2s://sp42:pw@orders.example/s")),
                                                          QStringLiteral("ålice"), QStringLiteral("de"),
                                                          QStringLiteral("d&1"), QStringLiteral("Tq8vRw3k"));
        QCOMPARE(url.toString(QUrl::RemoveQuery), QStringLiteral("http://orders.example/upgrade/de/order.html"));
        const QUrlQuery query(url);
        const QList<QPair<QString, QString>> items = query.queryItems(QUrl::FullyDecoded);
        QCOMPARE(items.size(), 5);
        QCOMPARE(items.at(0), qMakePair(QStringLiteral("spaceid"), QStringLiteral("sp42")));
        QCOMPARE(items.at(1), qMakePair(QStringLiteral("host"), QStringLiteral("orders.example")));
        QCOMPARE(items.at(2), qMakePair(QStringLiteral("user"), QStringLiteral("w6VsaWNl")));
        QCOMPARE(items.at(3), qMakePair(QStringLiteral("distr"), QStringLiteral("d&1")));
        QCOMPARE(items.at(4), qMakePair(QStringLiteral("check"), QStringLiteral("68979d564956a3c45936c5ea1e344355")));
        QVERIFY(!url.toString().contains(QStringLiteral("pw")));
    }

    void storageOrderPage()
    {
        CModalAnswers answers;
        // Not active: the file tree leaves them alone.
        const quint32 hosted = m_World.insertSpace(CSpace::P_JOINING);
        const quint32 personal = m_World.insertSpace(CSpace::P_JOINING);
        CMemberFixture::loadSpaces();
        setSpaceUrl(hosted, QStringLiteral("zq2s://sp42@orders.example/s"));
        setSpaceUrl(personal, QStringLiteral("zqps://sp43@box.example/s"));
        m_Controller->openStorageOrderPage(hosted, QString());
        QCOMPARE(m_Catcher.m_Urls.size(), 1);
        QCOMPARE(m_Catcher.m_Urls.first().host(), QStringLiteral("orders.example"));
        QCOMPARE(QUrlQuery(m_Catcher.m_Urls.first()).queryItemValue(QStringLiteral("user")),
                 QString::fromLatin1(m_World.m_RegServer.getUserName().toUtf8().toBase64()));
        QVERIFY(answers.m_Titles.isEmpty());

        m_Controller->openStorageOrderPage(personal, QString());
        QCOMPARE(m_Catcher.m_Urls.size(), 1);
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("Storage limit reached") }));
        QVERIFY(answers.m_Texts.first().contains(QStringLiteral("<b>Team</b>")));

        m_Controller->openStorageOrderPage(999999, QString());
        QCOMPARE(m_Catcher.m_Urls.size(), 1);
        QCOMPARE(answers.m_Titles.size(), 1);
    }

    // Shown once until a reactivation, which is shown and resets that.
    void deactivationShownOnce()
    {
        CModalAnswers answers;
        invoke("onUserDeactivated");
        invoke("onUserDeactivated");
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("User Deactivated") }));
        invoke("onUserReactivated");
        invoke("onUserDeactivated");
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("User Deactivated"), QStringLiteral("User Reactivated"),
                                                 QStringLiteral("User Deactivated") }));
        QCOMPARE(answers.m_Icons.first(), QMessageBox::Critical);
        invoke("onUserReactivated");
    }

    void regEmailChangeAddsNotification()
    {
        QVERIFY(QMetaObject::invokeMethod(m_Controller, "onRegEmailChanged",
                                          Q_ARG(QString, QStringLiteral("new@example.org"))));
        m_World.m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        const QList<CNotification> notifications = sNotificationCenter()->getNotifications();
        QCOMPARE(notifications.size(), 1);
        QVERIFY(notifications.first().getCaches().contains(CNotificationEvent::NET_RegEmailChanged));
        QVERIFY(notifications.first().getText().contains(QStringLiteral("new@example.org")));
        m_World.takeNotificationTypes();
    }

    // The limit page is the owner's only.
    void trafficWarningForOwnerOnly()
    {
        const quint32 own = m_World.insertSpace(CSpace::P_JOINING);
        const quint32 other = m_World.insertSpace(CSpace::P_JOINING);
        const quint32 bob = CMemberFixture::member(other, CMemberFixture::address(QStringLiteral("bob")), 0, 0x7FF);
        CMemberFixture::setSpaceColumn(other, QStringLiteral("SpaceOwner"), bob);
        CMemberFixture::loadSpaces();
        emit sSwitchBoard()->doSpaceTrafficOrUsageNearMaximum(other, 10, 9, 10, 9);
        QCOMPARE(window()->currentViewID(), int(CMainFormBase::MV_Spaces));
        emit sSwitchBoard()->doSpaceTrafficOrUsageNearMaximum(own, 10, 9, 10, 9);
        QCOMPARE(window()->currentViewID(), int(CMainFormBase::MV_SpaceLimitReached));
    }

    void crashReportRunsSupportFormOnYes_data()
    {
        QTest::addColumn<int>("button");
        QTest::addColumn<int>("forms");
        QTest::newRow("yes") << int(QMessageBox::Yes) << 1;
        QTest::newRow("no") << int(QMessageBox::No) << 0;
    }
    void crashReportRunsSupportFormOnYes()
    {
        QFETCH(int, button);
        QFETCH(int, forms);
        int shown = 0;
        CModalAnswers answers([&shown](QDialog &dialog) {
            if (qobject_cast<CDialogSendLogFiles *>(&dialog))
                ++shown;
            return int(QDialog::Rejected);
        });
        answers.m_Buttons << QMessageBox::StandardButton(button);
        invoke("onSendCrashReports");
        QCOMPARE(answers.m_Titles, QStringList({ QStringLiteral("Crash Report Found") }));
        QCOMPARE(shown, forms);
    }

    // A script stands in for the program; it writes where it was started.
    void remoteSupportStartsDetachedInItsFolder()
    {
        const QString program = sSettings()->getRemoteSupportToolPath().toString();
        const QString folder = QFileInfo(program).absolutePath();
        const QString marker = QDir(folder).filePath(QStringLiteral("started-in"));
        QFile::remove(program);
        QFile::remove(marker);
        m_Controller->onVisselSupport(); // missing: nothing, logged
        QVERIFY(QDir().mkpath(folder));
        QFile script(program);
        QVERIFY(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\npwd > started-in.tmp && mv started-in.tmp started-in\n");
        script.close();
        QVERIFY(script.setPermissions(script.permissions() | QFile::ExeOwner));
        m_Controller->onVisselSupport();
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(marker), 20000);
        QFile written(marker);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QCOMPARE(QDir(QString::fromUtf8(written.readAll().trimmed())).canonicalPath(), QDir(folder).canonicalPath());
        QFile::remove(program);
        QFile::remove(marker);
    }
};

ZQ_GUI_TEST_MAIN(CMainControllerAccountTest)
#include "CMainControllerAccountTest.moc"
