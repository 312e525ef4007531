/*
 * Checks how stored logins and queued member messages behave when CDBAPI runs against one test
 * database that initTestCase creates. The slots share that database and Qt runs them in
 * declaration order, so rows left by one slot are visible to the next. For that reason
 * currentLogin, which expects exactly two registrations, has to come before findByNameOrEmail,
 * which adds a third.
 */
#include <QtTest>

#include "CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "db/CDBAPI.h"
#include "db/CDBConnection.h"

// Stored logins and the queue of member messages.
class CDBAPIRegistrationTest : public QObject
{
    Q_OBJECT

private:
    CDBTestDatabase m_Database;

    // Returns the IDs of the marked rows in ascending order, so a test can compare the whole set
    // at once. A statement that fails also yields an empty list.
    static QList<quint32> currentRows()
    {
        QList<quint32> rows;
        CDBQuery query = CDBQuery::createUnprepared(QStringLiteral("SELECT ID FROM tbl_registration WHERE Current = 1 ORDER BY ID"));
        if (query.execute()) {
            while (query.next())
                rows.append(query.getUInt(QStringLiteral("ID")));
        }
        return rows;
    }

private slots:
    void initTestCase() { QVERIFY(m_Database.create()); }

    void currentLogin()
    {
        CDBAPI api;
        quint32 first = 0;
        quint32 second = 0;
        QVERIFY(api.insertRegistration(first, QStringLiteral("anna"), QStringLiteral("anna@x"), QByteArray("login-1"),
                                       QByteArray("servers-1")));
        QVERIFY(api.insertRegistration(second, QStringLiteral("bert"), QStringLiteral("bert@x"), QByteArray("login-2"),
                                       QByteArray("servers-2")));
        // Each insert marks its own row and leaves earlier marks alone, so two rows are current
        // here until setCurrentLogin reduces them to one.
        QCOMPARE(currentRows(), (QList<quint32> { first, second }));

        api.setCurrentLogin(second);
        QCOMPARE(currentRows(), QList<quint32> { second });
        api.setCurrentLogin(first);
        QCOMPARE(currentRows(), QList<quint32> { first });

        // Updates never move the mark.
        QVERIFY(api.updateRegistration(second, QStringLiteral("berta"), QStringLiteral("b@y"), QByteArray("login-3")));
        QVERIFY(api.setRegServerList(second, QByteArray("servers-3")));
        QCOMPARE(currentRows(), QList<quint32> { first });

        // A failed statement leaves the marks and says so.
        m_Database.log().clear();
        // A countdown of 1 makes the next statement fail and 0 switches the failures off, which
        // has to happen before currentRows runs its own SELECT.
        CDBConnection::current()->setFailureCountdown(1);
        api.setCurrentLogin(second);
        CDBConnection::current()->setFailureCountdown(0);
        QCOMPARE(currentRows(), QList<quint32> { first });
        QVERIFY(m_Database.log().contains(QStringLiteral("Failed to set current login")));
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!api.updateRegistration(second, QStringLiteral("x"), QStringLiteral("y"), QByteArray("login-secret")));
        CDBConnection::current()->setFailureCountdown(1);
        QVERIFY(!api.setRegServerList(second, QByteArray("servers-secret")));
        CDBConnection::current()->setFailureCountdown(0);
        // The log was cleared before the first forced failure, so the three entries belong to
        // setCurrentLogin, updateRegistration and setRegServerList.
        QCOMPARE(m_Database.log().count(QStringLiteral("execute failed:")), 3);
        // Neither login data nor the server list reach the log.
        QVERIFY(!m_Database.log().contains(QStringLiteral("servers-")));
        QVERIFY(!m_Database.log().contains(QStringLiteral("login-")));

        // No row has this ID: the old mark is removed and no new one is set.
        api.setCurrentLogin(999999);
        QVERIFY(currentRows().isEmpty());

        CDBQuery all = api.getRegistrations();
        QCOMPARE(all.rowCount(), 2);
        QCOMPARE(dbtest::scalar(QStringLiteral("SELECT RegServerList FROM tbl_registration WHERE ID = %1").arg(second)).toByteArray(),
                 QByteArray("servers-3"));
    }

    void findByNameOrEmail_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("found");
        QTest::newRow("name") << "carl" << true;
        QTest::newRow("email") << "carl@x" << true;
        QTest::newRow("other") << "dora" << false;
    }

    void findByNameOrEmail()
    {
        QFETCH(QString, text);
        QFETCH(bool, found);
        CDBAPI api;
        // This slot runs once per data row against the same database, so only the first run
        // inserts carl and the later ones find the row in place.
        if (CDBTestDatabase::count(QStringLiteral("tbl_registration"), QStringLiteral("UserRegName = 'carl'")) == 0) {
            quint32 id = 0;
            QVERIFY(api.insertRegistration(id, QStringLiteral("carl"), QStringLiteral("carl@x"), QByteArray("l"), QByteArray("s")));
        }
        CDBQuery query = api.findRegistration(text);
        QCOMPARE(query.next(), found);
        if (found)
            QCOMPARE(query.getString(QStringLiteral("UserRegName")), QStringLiteral("carl"));
    }

    void messageQueue()
    {
        CDBAPI api;
        QVERIFY(api.insertRegServerMessage(5, 1, 3, QByteArray("m1")));
        QVERIFY(api.insertRegServerMessage(6, 1, 3, QByteArray("other login")));
        QVERIFY(api.insertRegServerMessage(5, 2, 4, QByteArray("m2")));

        QList<QByteArray> texts;
        quint32 last = 0;
        for (;;) {
            // Each call returns the next message of login 5 with an ID above last. Starting from 0
            // the loop gets m1, then m2, skipping the row of login 6 between them, and ends when
            // nothing is left. If last did not move, it would fetch m1 forever.
            CDBQuery query = api.getNextRegServerMessage(5, last);
            if (!query.next())
                break;
            last = query.getUInt(QStringLiteral("ID"));
            texts.append(query.getByteArray(QStringLiteral("MessageText")));
        }
        QCOMPARE(texts, (QList<QByteArray> { "m1", "m2" }));

        // Reading does not remove a message, so a search from 0 gives m1 until that row is
        // deleted.
        CDBQuery first = api.getNextRegServerMessage(5, 0);
        QVERIFY(first.next());
        QVERIFY(api.deleteRegServerMessage(first.getUInt(QStringLiteral("ID"))));
        CDBQuery next = api.getNextRegServerMessage(5, 0);
        QVERIFY(next.next());
        QCOMPARE(next.getByteArray(QStringLiteral("MessageText")), QByteArray("m2"));
    }
};

ZQ_TEST_MAIN(CDBAPIRegistrationTest)
#include "CDBAPIRegistrationTest.moc"
