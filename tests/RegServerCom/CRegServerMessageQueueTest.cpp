#include <QtTest>

#include "../core/CLifeCycleTestSupport.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRejectMessage.h"
#include "core/CTaskManager.h"
#include "cryptography/CUserDataCrypter.h"

// A sender that sees the registration server as the test says, run once
// as a worker would run it.
class CTestSenderTask : public CInvitationSenderTask
{
public:
    explicit CTestSenderTask(CRegServer *owner) : CInvitationSenderTask(owner) {}

    // The delay of the next request: -1 none, 0 at once.
    qint64 runOnce()
    {
        unschedule();
        start();
        performTask();
        const CTaskInfo next = getNextInfo();
        unschedule();
        finish();
        if (next.isNull())
            return -1;
        return next.getExecTime() == 0 ? 0 : next.getExecTime() - CClock::nowMSecsSinceEpoch();
    }

    bool m_Reachable = true;

protected:
    bool isRegServerReachable() const override { return m_Reachable; }
};

// Member messages queued encrypted under the current registration and sent
// one at a time by the invitation sender.
class CRegServerMessageQueueTest : public QObject
{
    Q_OBJECT

    CLifeCycleFixture f;
    quint32 m_Registration = 0;

    static quint32 login(const QString &user)
    {
        sRegServer()->setUserName(user);
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertRegistration(id, user, QString(), sRegServer()->packLoginData(), QByteArray("")))
            return 0;
        api.setCurrentLogin(id);
        QString error;
        return sRegServer()->loadRegistrationData(error) ? sRegServer()->getRegistrationID() : 0;
    }

    static QSharedPointer<CRejectMessage> refusal(const QString &inviter)
    {
        QSharedPointer<CRejectMessage> job(new CRejectMessage(0, 0));
        job->rejectUserName = inviter;
        job->rejectRegServerName = QStringLiteral("Nowhere");
        job->rejectSpaceName = QStringLiteral("Docs & <more>");
        job->rejectGlobalSpaceID = QStringLiteral("SPACE-1");
        return job;
    }

    static QSharedPointer<CInvitationMessage> invitation(quint32 spaceID)
    {
        QSharedPointer<CInvitationMessage> job(new CInvitationMessage(0, spaceID));
        job->invUserName = QStringLiteral("bob");
        job->invPassword = QStringLiteral("p4ssw0rd");
        return job;
    }

    static QList<quint32> rows()
    {
        QList<quint32> ids;
        CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT ID FROM tbl_regservermessage ORDER BY ID"));
        if (query.execute()) {
            while (query.next())
                ids << query.getUInt(QStringLiteral("ID"));
        }
        return ids;
    }

    static QString decryptedRow(quint32 id, const QString &user)
    {
        const QByteArray cipher =
            dbtest::scalar(QStringLiteral("SELECT MessageText FROM tbl_regservermessage WHERE ID = %1").arg(id))
                .toByteArray();
        CUserDataCrypter crypter(user);
        QByteArray plain;
        return crypter.decrypt(cipher, plain) ? QString::fromUtf8(plain) : QString();
    }

private slots:
    void initTestCase() { sTaskManager()->stop(); }

    void init()
    {
        QVERIFY(f.setUpLifeCycle());
        m_Registration = login(QStringLiteral("alice"));
        QVERIFY2(m_Registration != 0, qPrintable(f.m_Database.log().lines().join(QLatin1Char('\n'))));
    }

    void cleanup() { f.tearDownLifeCycle(); }

    void jobsComeBackInOrderWithEveryField()
    {
        const quint32 space = f.insertSpace();
        f.loadSpaces();
        QSharedPointer<CInvitationMessage> invite = invitation(space);
        invite->invUserEMail = QStringLiteral("bob@example.org");
        invite->invUserRights = 0x1F;
        invite->invMessage = QStringLiteral("join & <see>");
        invite->invRegisteredDevices = true;
        invite->invInviteTime = QDateTime::fromMSecsSinceEpoch(1600000000123, Qt::UTC);
        invite->invFoundUsers = 2;
        invite->invCreatedUserID = 9;
        invite->invHideLocalSpaceName = true;
        QVERIFY(sRegServer()->addInvitationJob(invite));
        QSharedPointer<CChangeServerMessage> change(new CChangeServerMessage(0, 0));
        change->svrServerGlobalID = QStringLiteral("SERVER-1");
        change->svrAddressID = 12;
        change->srvUrl = QStringLiteral("zq2s://host/?a=1&b=2");
        change->srvPageSize = 500;
        QVERIFY(sRegServer()->addInvitationJob(change));
        QVERIFY(sRegServer()->addInvitationJob(refusal(QStringLiteral("carol"))));

        const QList<quint32> ids = rows();
        QCOMPARE(ids.size(), 3);
        // Stored encrypted: the invitation password is not readable.
        QVERIFY(!dbtest::scalar(QStringLiteral("SELECT MessageText FROM tbl_regservermessage WHERE ID = %1").arg(ids[0]))
                     .toByteArray()
                     .contains("p4ssw0rd"));
        const QString serverChange = decryptedRow(ids[1], QStringLiteral("alice"));
        QVERIFY(serverChange.contains(QLatin1String("<svrServerGlobalID>SERVER-1</svrServerGlobalID>")));
        QVERIFY(serverChange.contains(QLatin1String("<srvUrl>")));

        QSharedPointer<CRegServerMessage> job = sRegServer()->getCurrentInvitationJob(0);
        QVERIFY(job);
        QCOMPARE(job->getMessageType(), int(CRegServerMessage::MT_Invitation));
        QCOMPARE(job->getRowID(), ids[0]);
        QCOMPARE(job->SpaceID, space);
        const QSharedPointer<CInvitationMessage> readInvite = job.staticCast<CInvitationMessage>();
        QCOMPARE(readInvite->invUserEMail, invite->invUserEMail);
        QCOMPARE(readInvite->invUserName, QStringLiteral("bob"));
        QCOMPARE(readInvite->invPassword, QStringLiteral("p4ssw0rd"));
        QCOMPARE(readInvite->invUserRights, 0x1Fu);
        QCOMPARE(readInvite->invMessage, invite->invMessage);
        QVERIFY(readInvite->invRegisteredDevices && !readInvite->invOwnInvitation && !readInvite->invFutureDevices);
        QCOMPARE(readInvite->invInviteTime, invite->invInviteTime);
        QCOMPARE(readInvite->invFoundUsers, 2);
        QCOMPARE(readInvite->invCreatedUserID, 9u);
        QVERIFY(readInvite->invHideLocalSpaceName);

        job = sRegServer()->getCurrentInvitationJob(ids[0]);
        QCOMPARE(job->getMessageType(), int(CRegServerMessage::MT_ChangeServer));
        const QSharedPointer<CChangeServerMessage> readChange = job.staticCast<CChangeServerMessage>();
        QCOMPARE(readChange->svrServerGlobalID, QStringLiteral("SERVER-1"));
        QCOMPARE(readChange->svrAddressID, 12u);
        QCOMPARE(readChange->srvUrl, change->srvUrl);
        QCOMPARE(readChange->srvPageSize, 500u);

        job = sRegServer()->getCurrentInvitationJob(ids[1]);
        QCOMPARE(job->getMessageType(), int(CRegServerMessage::MT_Reject));
        QCOMPARE(job.staticCast<CRejectMessage>()->rejectSpaceName, QStringLiteral("Docs & <more>"));
        QVERIFY(!sRegServer()->getCurrentInvitationJob(ids[2]));
    }

    void invitationWithoutSpaceIsNeverStored()
    {
        QVERIFY(!sRegServer()->addInvitationJob(invitation(0)));
        QVERIFY(f.m_Database.log().contains(QStringLiteral("Missing SpaceID in invitation message")));
        QVERIFY(rows().isEmpty());
    }

    void jobsOfAnotherLoginAreNotRead()
    {
        QVERIFY(sRegServer()->addInvitationJob(refusal(QStringLiteral("carol"))));
        QVERIFY(login(QStringLiteral("dave")) != m_Registration);
        QVERIFY(!sRegServer()->getCurrentInvitationJob(0));
        QCOMPARE(rows().size(), 1);
    }

    // A row that does not decrypt or has an unknown type is passed over and
    // kept; the jobs after it are read.
    void unreadableRowsAreSkipped()
    {
        CDBAPI api;
        QVERIFY(api.insertRegServerMessage(m_Registration, 0, 2, QByteArray("not encrypted")));
        QVERIFY(sRegServer()->addInvitationJob(refusal(QStringLiteral("carol"))));
        dbtest::exec(QStringLiteral("UPDATE tbl_regservermessage SET MessageType = 7 WHERE ID = %1").arg(rows().last()));
        QVERIFY(sRegServer()->addInvitationJob(refusal(QStringLiteral("erin"))));
        const QSharedPointer<CRegServerMessage> job = sRegServer()->getCurrentInvitationJob(0);
        QVERIFY(job);
        QCOMPARE(job.staticCast<CRejectMessage>()->rejectUserName, QStringLiteral("erin"));
        QCOMPARE(rows().size(), 3);
    }

    void senderKeepsInvitationsOfASpaceWithoutOwner()
    {
        const quint32 space = f.insertBareSpace(CSpace::P_ACTIVE);
        f.loadSpaces();
        QVERIFY(sRegServer()->addInvitationJob(invitation(space)));
        QVERIFY(sRegServer()->addInvitationJob(invitation(space)));
        QVERIFY(sRegServer()->addInvitationJob(refusal(QStringLiteral("carol"))));
        const QList<quint32> queued = rows();
        CTestSenderTask sender(sRegServer());
        // The refusal goes out in the same run (its registration server is
        // unknown, a lasting failure); the invitations wait, and once only
        // they are left the sender comes back after the Space's set-up time.
        QCOMPARE(sender.runOnce(), qint64(0));
        QCOMPARE(rows(), queued.mid(0, 2));
        QCOMPARE(sender.runOnce(), CInvitationSenderTask::NoOwnerDelayMSecs);
        QCOMPARE(rows(), queued.mid(0, 2));
    }

    void senderWaitsForTheRegistrationServer()
    {
        QVERIFY(sRegServer()->addInvitationJob(refusal(QStringLiteral("carol"))));
        CTestSenderTask sender(sRegServer());
        sender.m_Reachable = false;
        QCOMPARE(sender.runOnce(), CInvitationSenderTask::OfflineDelayMSecs);
        QCOMPARE(sender.runOnce(), CInvitationSenderTask::OfflineDelayMSecs);
        QCOMPARE(rows().size(), 1);
    }

    void spaceHash()
    {
        QCOMPARE(CRegServer::makeSpaceHash(QStringLiteral("abc"), QStringLiteral("bob")),
                 QStringLiteral("3f31c02d6150a1f4a36b06146e653e19"));
    }
};

ZQ_TEST_MAIN(CRegServerMessageQueueTest)
#include "CRegServerMessageQueueTest.moc"
