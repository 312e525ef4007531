#include <QtConcurrent>
#include <QtTest>
#include <functional>

#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"
#include "db/CDBFaultInjection.h"

// A lookup task whose lookups give the statuses the test lists, one per
// call (0 once the list is used up); each call may run a hook first.
class CScriptedLookupTask : public CInviteUserLookupTask
{
public:
    explicit CScriptedLookupTask(CRegServer *owner) : CInviteUserLookupTask(owner) {}

    // Runs the task as a worker would, once; the delay of its next request
    // (-1 for none, 0 for at once).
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
        return next.getExecTime() == 0 ? 0 : 1000;
    }

    QList<int> m_Statuses;
    QStringList m_Asked;
    std::function<void()> m_Hook;

protected:
    int lookupPhrase(const QString &phrase, CInviteMemberList &users, QString &error) override
    {
        m_Asked << phrase;
        if (m_Hook)
            m_Hook();
        const int status = m_Statuses.isEmpty() ? 0 : m_Statuses.takeFirst();
        if (status == 0)
            users << CInviteMember(phrase, phrase + QStringLiteral("@example.org"), QStringLiteral("KorvalinkMaster"));
        else
            error = QStringLiteral("failed %1").arg(status);
        return status;
    }
};

// The received-invitation list and the lookup queue of the client object.
class CRegServerInvitationsTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;

    static QSharedPointer<CInvitation> invitation(const QByteArray &globalSpaceID)
    {
        QSharedPointer<CInvitation> entry(new CInvitation);
        const QString xml = QStringLiteral("<document><Command>100</Command><GlobalSpaceID>%1</GlobalSpaceID>"
                                           "<SpaceURL>u</SpaceURL><SpaceKey>k</SpaceKey><SpaceRights>1</SpaceRights>"
                                           "</document>")
                                .arg(QString::fromLatin1(globalSpaceID));
        return entry->loadDocument(xml) ? entry : QSharedPointer<CInvitation>();
    }

    // Stores the invitation's row and lists it under the row's id.
    static quint32 addStored(const QByteArray &globalSpaceID)
    {
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertInvitation(0, 1, 77, QStringLiteral("text"), id))
            return 0;
        QSharedPointer<CInvitation> entry = invitation(globalSpaceID);
        entry->setRowID(id);
        sRegServer()->addInvitation(entry);
        return id;
    }

    static void emptyInvitations()
    {
        while (QSharedPointer<CInvitation> entry = sRegServer()->getInvitation(0))
            QVERIFY(sRegServer()->removeInvitation(entry->getRowID()));
    }

    static void emptyLookups()
    {
        QString phrase;
        while (sRegServer()->requeueLookupRetries() || sRegServer()->peekLookupRequest(phrase))
            sRegServer()->removeLookupRequest();
    }

private slots:
    void initTestCase()
    {
        // The lookups run only where a test runs them.
        sTaskManager()->stop();
        CSwitchBoard::registerMetaTypes();
        QVERIFY(m_Database.create());
    }

    void cleanup()
    {
        CDBConnection::current()->faultInjection().clear();
        emptyInvitations();
        emptyLookups();
    }

    void invitationsInIdOrder()
    {
        const quint32 first = addStored("SPACE-A");
        const quint32 second = addStored("SPACE-B");
        const quint32 third = addStored("SPACE-B");
        QCOMPARE(sRegServer()->getInvitationCount(), 3);
        QCOMPARE(sRegServer()->getInvitation(0)->getRowID(), first);
        QCOMPARE(sRegServer()->getInvitation(2)->getRowID(), third);
        QVERIFY(!sRegServer()->getInvitation(-1));
        QVERIFY(!sRegServer()->getInvitation(3));

        QSharedPointer<CInvitation> found;
        QVERIFY(sRegServer()->findInvitationBySpace("SPACE-B", found));
        QCOMPARE(found->getRowID(), second);
        QVERIFY(!sRegServer()->findInvitationBySpace("SPACE-C", found));
        QCOMPARE(found->getRowID(), second);

        // The same id again replaces the entry.
        QSharedPointer<CInvitation> replacement = invitation("SPACE-C");
        replacement->setRowID(second);
        sRegServer()->addInvitation(replacement);
        QCOMPARE(sRegServer()->getInvitationCount(), 3);
        QVERIFY(sRegServer()->findInvitationBySpace("SPACE-C", found));
        QCOMPARE(found->getRowID(), second);
    }

    void removalDeletesTheRowFirst()
    {
        const quint32 kept = addStored("SPACE-A");
        const quint32 removed = addStored("SPACE-B");
        CDBConnection::current()->faultInjection().failExecution(QStringLiteral("DELETE FROM tbl_invitation"));
        QVERIFY(!sRegServer()->removeInvitation(kept));
        QCOMPARE(sRegServer()->getInvitationCount(), 2);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_invitation")), 2);

        QVERIFY(sRegServer()->removeInvitation(removed));
        QCOMPARE(sRegServer()->getInvitationCount(), 1);
        QCOMPARE(sRegServer()->getInvitation(0)->getRowID(), kept);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_invitation")), 1);
    }

    void lookupDelivery_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("lookups");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("users");
        QTest::newRow("found at once") << QList<int> {} << 1 << QString() << 1;
        QTest::newRow("found at the second attempt") << QList<int> { -2002 } << 2 << QString() << 1;
        QTest::newRow("no valid answer three times") << QList<int> { -1006, -2002, -1006 } << 3
                                                     << QStringLiteral("failed -1006") << 0;
        QTest::newRow("lasting failure at once") << QList<int> { -13 } << 1 << QStringLiteral("failed -13") << 0;
    }

    void lookupDelivery()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, lookups);
        QFETCH(QString, error);
        QFETCH(int, users);
        CScriptedLookupTask task(sRegServer());
        task.m_Statuses = statuses;
        QSignalSpy delivered(&task, &CInviteUserLookupTask::doInviteUserSearchDone);
        sRegServer()->addLookupRequest(QStringLiteral("bob"));

        // A retried phrase waits until an idle run brings it back after a
        // pause; the queue ends empty with nothing more to do.
        QList<qint64> delays;
        for (int run = 0; run < 10; ++run) {
            const qint64 delay = task.runOnce();
            delays << delay;
            if (delay < 0)
                break;
        }
        QCOMPARE(task.m_Asked.size(), lookups);
        QCOMPARE(delivered.size(), 1);
        QCOMPARE(delivered.at(0).at(0).toString(), QStringLiteral("bob"));
        QCOMPARE(delivered.at(0).at(1).toString(), error);
        QCOMPARE(delivered.at(0).at(2).value<CInviteMemberList>().size(), users);
        QVERIFY(delays.contains(1000) == (lookups > 1));
        QCOMPARE(delays.last(), qint64(-1));
        QString phrase;
        QVERIFY(!sRegServer()->peekLookupRequest(phrase));
        QVERIFY(!sRegServer()->requeueLookupRetries());
    }

    // A phrase the GUI adds while the task looks another up is taken in
    // the same run.
    void requestAddedDuringALookup()
    {
        CScriptedLookupTask task(sRegServer());
        QSignalSpy delivered(&task, &CInviteUserLookupTask::doInviteUserSearchDone);
        task.m_Hook = [&task]() {
            if (task.m_Asked.size() == 1)
                QtConcurrent::run([] { sRegServer()->addLookupRequest(QStringLiteral("carol")); }).waitForFinished();
        };
        sRegServer()->addLookupRequest(QStringLiteral("bob"));
        task.runOnce();
        QCOMPARE(task.m_Asked, (QStringList { "bob", "carol" }));
        QCOMPARE(delivered.size(), 2);
        QCOMPARE(delivered.at(1).at(0).toString(), QStringLiteral("carol"));
    }

    // The queue itself: retries keep their order behind new requests.
    void retriesGoBehindPendingRequests()
    {
        sRegServer()->addLookupRequest(QStringLiteral("a"));
        sRegServer()->addLookupRequest(QStringLiteral("b"));
        QVERIFY(sRegServer()->retryLookupRequest());
        QString phrase;
        QVERIFY(sRegServer()->peekLookupRequest(phrase));
        QCOMPARE(phrase, QStringLiteral("b"));
        sRegServer()->addLookupRequest(QStringLiteral("c"));
        QVERIFY(sRegServer()->retryLookupRequest());
        QVERIFY(sRegServer()->requeueLookupRetries());
        QStringList order;
        while (sRegServer()->peekLookupRequest(phrase)) {
            order << phrase;
            sRegServer()->removeLookupRequest();
        }
        QCOMPARE(order, (QStringList { "c", "a", "b" }));
        QVERIFY(!sRegServer()->retryLookupRequest());
    }
};

ZQ_TEST_MAIN(CRegServerInvitationsTest)
#include "CRegServerInvitationsTest.moc"
