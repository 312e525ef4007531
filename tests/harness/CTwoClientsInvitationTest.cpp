#include <QtTest>

#include "CApacheDavServer.h"
#include "CTestEnvironment.h"
#include "CTestRegServer.h"
#include "CTwoClientsFixture.h"
#include "RegServerCom/CRegServer.h"
#include "core/CNotificationEvent.h"
#include "core/CSpaceUser.h"
#include "core/HistoryStates.h"

// Invitations between two users through the message box of the test
// registration server: alice (A) invites bob (B) into her Space on Apache
// WebDAV; B's poller stores the invitation, B declines and A hears of it;
// invited again, B accepts, joins the Space and receives A's files. Both
// clients run the real registration-server client with its tasks.
class CTwoClientsInvitationTest : public QObject
{
    Q_OBJECT

    CApacheDavServer m_Dav { false };
    CTestRegServer m_Server;
    CTwoClientsFixture f;

    static QString password(const QString &user) { return user + QStringLiteral("-pw"); }

    QString fingerprints()
    {
        const QJsonObject prints = m_Server.fingerprints();
        return QStringLiteral("%1=%2 %1=%3")
            .arg(
                m_Server.name(), prints.value("publickey").toString(), prints.value("publickey2").toString());
    }

    // Both clients sync and look into their message boxes until the
    // condition holds; false after the fixture's step timeout.
    bool waitUntil(const std::function<bool()> &condition)
    {
        return f.waitUntil([&] {
            f.a().command(QStringLiteral("poll"));
            f.b().command(QStringLiteral("poll"));
            return condition();
        });
    }

    static QStringList words(CHarnessProcess &client, const QString &command)
    {
        QStringList answer = client.command(command).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (answer.value(0) != QLatin1String("ok"))
            return QStringList();
        answer.removeFirst();
        return answer;
    }

    // B's received invitations: "<row id>:<global Space id>:<inviter>".
    QStringList invitationsOfB() { return words(f.b(), QStringLiteral("invitations")); }

    static bool shows(CHarnessProcess &client, int type)
    {
        return words(client, QStringLiteral("notifications")).contains(QString::number(type));
    }

    // The row id of B's invitation into A's Space from alice, after waiting
    // for it; 0 when none came.
    quint32 awaitInvitationOfB()
    {
        QString found;
        waitUntil([&] {
            for (const QString &item : invitationsOfB()) {
                const QStringList parts = item.split(QLatin1Char(':'));
                if (parts.size() == 3 && parts.at(1) == globalSpaceIDOfA()
                    && parts.at(2) == QLatin1String("alice"))
                    found = parts.at(0);
            }
            return !found.isEmpty();
        });
        return found.toUInt();
    }

    static bool noQueuedJobs(CHarnessProcess &client)
    {
        bool read = false;
        const bool empty
            = CTwoClientsFixture::rows(client, QStringLiteral("SELECT ID FROM tbl_regservermessage"), &read)
                  .isEmpty();
        return read && empty;
    }

    QString globalSpaceIDOfA()
    {
        const QList<QVariantList> found = CTwoClientsFixture::rows(
            f.a(), QStringLiteral("SELECT GlobalID FROM tbl_space WHERE ID = %1").arg(f.spaceOfA()));
        return found.isEmpty() ? QString() : QString::fromLatin1(found.first().value(0).toByteArray());
    }

private slots:
    void initTestCase()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(m_Dav.start(), qPrintable(m_Dav.errorText()));
        QVERIFY(m_Server.start(QStringLiteral("home")));
        for (const QString &user : { QStringLiteral("alice"), QStringLiteral("bob") })
            QVERIFY(m_Server.addMember(user, user + QStringLiteral("@example.org"),
                CRegServer::getPasswordMD5(password(user)), true));
        const QString prints = fingerprints();
        QVERIFY2(f.startClients([&](CHarnessProcess &client) {
            client.useRegServer(m_Server.name(), m_Server.url(), prints, password(client.userName()));
        }),
            qPrintable(f.errorText()));
        const QString server
            = QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav"));
        QVERIFY2(f.createSpace(server), qPrintable(f.errorText()));
        QVERIFY(!globalSpaceIDOfA().isEmpty());
        // Invitations go out once the Space is set up (an earlier one waits
        // for the sender's next try): the tests invite from then on.
        QVERIFY(f.waitUntil([&] {
            return f.a().command(QStringLiteral("owner %1").arg(f.spaceOfA())) != QLatin1String("ok 0");
        }));
        QVERIFY(f.a().command(QStringLiteral("owner %1").arg(f.spaceOfA())).startsWith(QLatin1String("ok ")));
    }

    void cleanupTestCase()
    {
        QVERIFY2(f.quit(), qPrintable(f.errorText()));
        m_Server.stop();
    }

    // A's member rows and invitation records of a user: "<status>" each,
    // and "<status>:<details>" each.
    QStringList memberStatesOfA(const QString &user)
    {
        QStringList states;
        bool read = false;
        for (const QVariantList &row : CTwoClientsFixture::rows(f.a(),
                 QStringLiteral("SELECT u.UserStatus, a.UserRegName FROM tbl_user u JOIN tbl_addressbook a "
                                "ON u.AddressID = a.ID WHERE u.UserSpaceID = %1")
                     .arg(f.spaceOfA()),
                 &read)) {
            if (row.value(1).toString() == user)
                states << row.value(0).toString();
        }
        if (!read)
            states << QStringLiteral("unreadable");
        return states;
    }
    QStringList invitationRecordsOfA(const QString &user)
    {
        // Subject's collation is the client's own: compared here.
        QStringList records;
        bool read = false;
        for (const QVariantList &row : CTwoClientsFixture::rows(f.a(),
                 QStringLiteral("SELECT Status, Details, Subject FROM tbl_history WHERE Event IN (%1, %2)")
                     .arg(History::H_E_USER_INVITED)
                     .arg(History::H_E_USER_INVITED_BY_EMAIL),
                 &read)) {
            if (row.value(2).toString() == user)
                records << row.value(0).toString() + QLatin1Char(':') + row.value(1).toString();
        }
        if (!read)
            records << QStringLiteral("unreadable");
        return records;
    }

    // A name the registration server does not know: the invite dialog says
    // so before it closes, and nothing is stored or sent.
    void anUnknownUserIsToldInTheDialog()
    {
        m_Server.clearRequests();
        const QString answer = f.a().command(QStringLiteral("invite %1 nobody").arg(f.spaceOfA()));
        QCOMPARE(answer, QStringLiteral("error No matching Registered Users found: nobody"));
        QVERIFY(noQueuedJobs(f.a()));
        QVERIFY(memberStatesOfA(QStringLiteral("nobody")).isEmpty());
        QVERIFY(invitationRecordsOfA(QStringLiteral("nobody")).isEmpty());
        const QStringList commands = m_Server.commands();
        QVERIFY2(commands.contains(QStringLiteral("search")), qPrintable(commands.join(QLatin1Char(' '))));
        QVERIFY2(!commands.contains(QStringLiteral("getdeviceid")) && !commands.contains(QStringLiteral("send")),
                 qPrintable(commands.join(QLatin1Char(' '))));
    }

    // A contact the address book holds without his server, whom the server
    // no longer knows: the invitation goes to the inviting account's server,
    // which refuses it; the Activity view marks it failed with the reason
    // and the contact is no invited member.
    void aRefusedInvitationIsMarkedFailed()
    {
        QVERIFY(f.a().command(QStringLiteral("contact ghost ghost@example.org")).startsWith(QLatin1String("ok ")));
        const QString invited = f.a().command(QStringLiteral("invite %1 ghost").arg(f.spaceOfA()));
        QVERIFY2(invited.startsWith(QLatin1String("ok ")), qPrintable(invited));
        const QString failed = QStringLiteral("%1:User is unknown.").arg(History::H_S_EVENT_FAILED);
        QVERIFY2(waitUntil([&] { return invitationRecordsOfA(QStringLiteral("ghost")) == QStringList { failed }; }),
                 qPrintable(invitationRecordsOfA(QStringLiteral("ghost")).join(QLatin1Char(' '))));
        QVERIFY(waitUntil([&] { return shows(f.a(), CNotificationEvent::NET_InvitationFailed); }));
        QCOMPARE(memberStatesOfA(QStringLiteral("ghost")), QStringList { QString::number(CSpaceUser::U_NOT_IN_SPACE) });
        QVERIFY(waitUntil([&] { return noQueuedJobs(f.a()); }));
    }

    // bob is a contact whose server nobody recorded: the invitation still
    // reaches him, through the inviting account's server.
    void invitationIsStoredByThePoller()
    {
        QVERIFY(f.a().command(QStringLiteral("contact bob bob@example.org")).startsWith(QLatin1String("ok ")));
        QVERIFY(CTwoClientsFixture::write(f.rootA() + QStringLiteral("/plan.txt"), "from alice"));
        const QString invited = f.a().command(QStringLiteral("invite %1 bob").arg(f.spaceOfA()));
        QVERIFY2(invited.startsWith(QLatin1String("ok ")), qPrintable(invited));
        QVERIFY(invited.mid(3).toUInt() != 0);

        const quint32 rowID = awaitInvitationOfB();
        QVERIFY2(rowID != 0, qPrintable(f.b().errorOutput().right(3000)));
        QCOMPARE(invitationsOfB().size(), 1);
        QVERIFY(waitUntil([&] { return shows(f.b(), CNotificationEvent::NET_InvitationReceived); }));
        // The queued job is gone once delivered.
        QVERIFY(waitUntil([&] { return noQueuedJobs(f.a()); }));
    }

    void declineReachesTheInviter()
    {
        const QStringList before = invitationsOfB();
        QCOMPARE(before.size(), 1);
        const QString rowID = before.first().section(QLatin1Char(':'), 0, 0);
        QCOMPARE(f.b().command(QStringLiteral("decline ") + rowID), QStringLiteral("ok"));
        QVERIFY(invitationsOfB().isEmpty());
        QVERIFY(waitUntil([&] { return shows(f.a(), CNotificationEvent::NET_InvitationDeclined); }));
        QVERIFY(waitUntil([&] { return noQueuedJobs(f.b()); }));
        QCOMPARE(CTwoClientsFixture::rows(f.b(), QStringLiteral("SELECT ID FROM tbl_invitation")).size(), 0);
        // Declining joins nothing.
        QVERIFY(f.b().spaces().isEmpty());
    }

    void acceptJoinsAndBringsTheFiles()
    {
        const QString invited = f.a().command(QStringLiteral("invite %1 bob").arg(f.spaceOfA()));
        QVERIFY2(invited.startsWith(QLatin1String("ok ")), qPrintable(invited));
        const quint32 rowID = awaitInvitationOfB();
        QVERIFY2(rowID != 0, qPrintable(f.b().errorOutput().right(3000)));

        const QString accepted = f.b().command(QStringLiteral("accept %1").arg(rowID));
        QVERIFY2(accepted.startsWith(QLatin1String("ok ")), qPrintable(accepted));
        QVERIFY(invitationsOfB().isEmpty());
        QVERIFY2(f.adoptSpaceOfB(accepted.mid(3).toUInt()), qPrintable(f.errorText()));
        QVERIFY(f.waitUntil([&] {
            return CTwoClientsFixture::read(f.rootB() + QStringLiteral("/plan.txt")) == "from alice";
        }));
        QString why;
        QVERIFY2(f.waitUntilInStep(&why), qPrintable(why));

        // And the Space works both ways.
        QVERIFY(CTwoClientsFixture::write(f.rootB() + QStringLiteral("/reply.txt"), "from bob"));
        QVERIFY(f.waitUntil([&] {
            return CTwoClientsFixture::read(f.rootA() + QStringLiteral("/reply.txt")) == "from bob";
        }));
        QVERIFY2(f.waitUntilInStep(&why), qPrintable(why));
    }
};

ZQ_TEST_MAIN(CTwoClientsInvitationTest)
#include "CTwoClientsInvitationTest.moc"
