#include <QAction>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "../core/CMemberTestSupport.h"
#include "../support/CGuiTest.h"
#include "CRecordingLog.h"
#include "IniFile/CIniFileSettings.h"
#include "RegServerCom/CInvitationMessage.h"
#include "ZQ2DataModules/CAddressBookModel.h"
#include "app/GuiGlobal.h"
#include "core/CRightMap.h"
#include "core/CTaskManager.h"
#include "gui/CContextMenu.h"
#include "gui/CMainFormBase.h"
#include "gui/CSideWindowMember.h"
#include "gui/CSideWindowSharedSpaceInfo.h"
#include "gui/CUserContextMenuHandler.h"
#include "gui/Ui_frmKorvalinkMain.h"

namespace {

// The login double, recording the kick messages it is asked to send.
class CKickRecorder : public CFakeRegServer
{
public:
    bool sendKickUser(quint32 spaceID, quint32 userID, int &memberStatus, const QString &, bool force) override
    {
        m_Kicks << QStringLiteral("%1 %2 %3").arg(spaceID).arg(userID).arg(force);
        memberStatus = 0;
        return true;
    }
    QStringList m_Kicks;
};

} // namespace

// The member actions over the member fixtures: alice (the local user) is
// administrator of "Alpha" and a reader of "Beta"; bob is a member of both,
// carol shares no Space with her.
class CUserContextMenuHandlerTest : public QObject
{
    Q_OBJECT

    CMemberFixture m_World;
    CKickRecorder m_Login;
    QTemporaryDir m_Dir;
    quint32 m_Alpha = 0;
    quint32 m_Beta = 0;
    quint32 m_Alice = 0;
    quint32 m_AliceInAlpha = 0;
    quint32 m_Bob = 0;
    quint32 m_Carol = 0;
    quint32 m_BobInAlpha = 0;
    quint32 m_BobInBeta = 0;

    static CUserContextMenuHandler *handler() { return sMainFormBase()->contextMenu()->userContextMenuHandler(); }
    static Ui::frmKorvalinkMain *ui() { return sMainFormBase()->getUi(); }

    static void setView(int viewID)
    {
        sMainFormBase()->clearViewStack();
        sMainFormBase()->pushView(viewID);
        sMainFormBase()->updateCurrentView();
    }

    // The member as the current row of the Space pane's member tree.
    static void selectMember(quint32 spaceID, quint32 userID)
    {
        setView(CMainFormBase::MV_Spaces);
        sMainFormBase()->sharedSpaceInfo()->showSpace(spaceID);
        QTreeWidget *tree = ui()->trViewSpaceUsers;
        tree->clear();
        auto *row = new QTreeWidgetItem(tree);
        row->setData(0, Qt::UserRole, userID);
        tree->setCurrentItem(row);
    }

    static void selectAddress(quint32 addressID, int viewID = CMainFormBase::MV_Members)
    {
        setView(viewID);
        ui()->listWidgetAddressBook->reload(QString());
        ui()->listWidgetAddressBook->selectAddress(addressID);
    }

    static QAction *roleAction(uint mask)
    {
        auto *action = new QAction(sMainFormBase());
        CUserContextMenuHandler::setRoleRights(action, mask);
        return action;
    }

    quint32 rightsOf(quint32 spaceID, quint32 userID) { return CMemberFixture::user(spaceID, userID)->getUserRights(); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_World.setUp());
        ICoreRegServer::install(&m_Login);
        QVERIFY(m_Dir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_Dir.filePath(QStringLiteral("korvalink.settings"))));
        m_Alpha = m_World.insertSpace(CSpace::P_ACTIVE, CRightMap::eAllRights, 0, &m_AliceInAlpha);
        m_Beta = m_World.insertSpace(CSpace::P_ACTIVE, CRightMap::eRead);
        m_Alice = sUserManager()->findAddressByName(QStringLiteral("alice")).getID();
        m_Bob = CMemberFixture::address(QStringLiteral("bob"), QStringLiteral("bob@example.org"));
        m_Carol = CMemberFixture::address(QStringLiteral("carol"));
        m_BobInAlpha = CMemberFixture::member(m_Alpha, m_Bob, CSpaceUser::U_ACTIVE, 0x541);
        m_BobInBeta = CMemberFixture::member(m_Beta, m_Bob, CSpaceUser::U_ACTIVE, CRightMap::eRead);
        CMemberFixture::loadSpaces();
        ui()->listWidgetAddressBook->init();
    }

    void cleanupTestCase()
    {
        m_World.tearDown();
        sTaskManager()->stop();
    }

    void init()
    {
        m_Login.m_Kicks.clear();
        m_Login.m_QueuedJobs.clear();
    }

    void cleanup() { QCOMPARE(CSpace::locksHeldByCurrentThread(), 0); }

    void selectedMemberFollowsTheView()
    {
        selectMember(m_Alpha, m_BobInAlpha);
        QCOMPARE(handler()->getSelectedMember().m_UserID, m_BobInAlpha);
        selectAddress(m_Bob);
        QVERIFY(handler()->getSelectedMember().isNull());
        setView(CMainFormBase::MV_Messages);
        QVERIFY(handler()->getSelectedMember().isNull());
    }

    // In the messages view no action finds a member, and none acts.
    void messagesViewActsOnNobody()
    {
        selectMember(m_Alpha, m_BobInAlpha);
        setView(CMainFormBase::MV_Messages);
        CAssertSpy spy;
        handler()->onChangeRights(roleAction(CRightMap::eRead));
        handler()->onReinviteUser();
        handler()->onKickUser();
        handler()->onShowUserDetails();
        QCOMPARE(spy.count(), 4);
        QVERIFY(spy.contains(QStringLiteral("!spaceIDAndUserID.isNull()")));
        handler()->onChangeRights(nullptr);
        QVERIFY(spy.contains(QStringLiteral("action")));
        QCOMPARE(rightsOf(m_Alpha, m_BobInAlpha), 0x541u);
        QVERIFY(m_Login.m_Kicks.isEmpty());
        QVERIFY(m_Login.m_QueuedJobs.isEmpty());
        QCOMPARE(sMainFormBase()->currentViewID(), int(CMainFormBase::MV_Messages));
    }

    void reinvitationCarriesTheMembersRights()
    {
        selectMember(m_Alpha, m_BobInAlpha);
        handler()->onReinviteUser();
        QCOMPARE(m_Login.m_QueuedJobs.size(), 1);
        const auto invitation = qSharedPointerDynamicCast<CInvitationMessage>(m_Login.m_QueuedJobs.constFirst());
        QVERIFY(invitation);
        QCOMPARE(invitation->SpaceID, m_Alpha);
        QCOMPARE(invitation->invUserEMail, QStringLiteral("bob@example.org"));
        QCOMPARE(invitation->invUserName, QStringLiteral("bob"));
        QCOMPARE(invitation->invRegServerName, QStringLiteral("KorvalinkMaster"));
        QCOMPARE(invitation->invUserRights, 0x541u);
        QVERIFY(invitation->invRegisteredDevices);
        QVERIFY(!invitation->invFutureDevices);
        QVERIFY(!invitation->invOwnInvitation);
        QVERIFY(invitation->invMessage.isEmpty());
        QVERIFY(invitation->invPassword.isEmpty());
    }

    void kickAndRightsChange()
    {
        selectMember(m_Alpha, m_BobInAlpha);
        handler()->onKickUser();
        QCOMPARE(m_Login.m_Kicks, QStringList(QStringLiteral("%1 %2 0").arg(m_Alpha).arg(m_BobInAlpha)));
        handler()->onChangeRights(roleAction(CRightMap::eRead));
        QCOMPARE(rightsOf(m_Alpha, m_BobInAlpha), uint(CRightMap::eRead));
        QVERIFY(sUserManager()->setUserRights(m_Alpha, m_BobInAlpha, 0x541));
    }

    // An action the local user has no right for, reached anyway, does
    // nothing and leaves one line.
    void actionsWithoutTheRight_data()
    {
        QTest::addColumn<QString>("slot");
        QTest::addColumn<bool>("own");
        QTest::newRow("change rights") << "rights" << false;
        QTest::newRow("remove") << "onKickUser" << false;
        QTest::newRow("re-invite") << "onReinviteUser" << false;
        QTest::newRow("own rights as administrator") << "rights" << true;
        QTest::newRow("removing oneself") << "onKickUser" << true;
    }
    void actionsWithoutTheRight()
    {
        QFETCH(QString, slot);
        QFETCH(bool, own);
        if (own)
            selectMember(m_Alpha, m_AliceInAlpha);
        else
            selectMember(m_Beta, m_BobInBeta);
        CRecordingLog log;
        log.start();
        if (slot == QLatin1String("rights"))
            handler()->onChangeRights(roleAction(CRightMap::eRead));
        else
            QVERIFY(QMetaObject::invokeMethod(handler(), slot.toLatin1().constData()));
        QCOMPARE(log.count(QStringLiteral("Member action refused")), 1);
        QVERIFY(m_Login.m_Kicks.isEmpty());
        QVERIFY(m_Login.m_QueuedJobs.isEmpty());
        QCOMPARE(rightsOf(m_Beta, m_BobInBeta), uint(CRightMap::eRead));
        QCOMPARE(rightsOf(m_Alpha, m_AliceInAlpha), uint(CRightMap::eAllRights));
    }

    void showDetailsSelectsTheAddress()
    {
        selectMember(m_Alpha, m_BobInAlpha);
        handler()->onShowUserDetails();
        QCOMPARE(sMainFormBase()->viewStack(), QList<int>({ CMainFormBase::MV_Members }));
        QCOMPARE(ui()->listWidgetAddressBook->getSelectedAddressID(), m_Bob);
        QCOMPARE(ui()->listWidgetAddressBook->memberWindow()->addressID(), m_Bob);

        CAssertSpy spy;
        selectMember(m_Alpha, 99999);
        handler()->onShowUserDetails();
        QVERIFY(spy.contains(QStringLiteral("user")));
        selectMember(88888, m_BobInAlpha);
        handler()->onShowUserDetails();
        QVERIFY(spy.contains(QStringLiteral("!space.isNull()")));
        QCOMPARE(sMainFormBase()->currentViewID(), int(CMainFormBase::MV_Spaces));
    }

    void hidingAnAddress_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("view");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("own address") << "alice" << int(CMainFormBase::MV_Members) << false;
        QTest::newRow("shares a Space") << "bob" << int(CMainFormBase::MV_Members) << false;
        QTest::newRow("outside the members view") << "carol" << int(CMainFormBase::MV_Messages) << false;
        QTest::newRow("shares nothing") << "carol" << int(CMainFormBase::MV_Members) << true;
    }
    void hidingAnAddress()
    {
        QFETCH(QString, name);
        QFETCH(int, view);
        QFETCH(bool, hidden);
        const quint32 addressID = sUserManager()->findAddressByName(name).getID();
        selectAddress(addressID);
        sMainFormBase()->clearViewStack();
        sMainFormBase()->pushView(view);
        QCOMPARE(handler()->canHideUser(), hidden);
        CAssertSpy spy;
        handler()->onHideUser();
        QCOMPARE(sUserManager()->getAddress(addressID).isInvisible(), hidden);
        QCOMPARE(spy.contains(QStringLiteral("ok")), !hidden);
    }
};

ZQ_GUI_TEST_MAIN(CUserContextMenuHandlerTest)
#include "CUserContextMenuHandlerTest.moc"
