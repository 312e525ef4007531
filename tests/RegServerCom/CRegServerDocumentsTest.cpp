#include <QtTest>
#include <functional>

#include "../core/CMemberTestSupport.h"
#include "CTestEnvironment.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/CTaskManager.h"
#include "cryptography/CHash.h"
#include "cryptography/CStaticKeyCrypter.h"
#include "cryptography/CStaticPasswordCrypter.h"

using Builder = std::function<void(QString &)>;
Q_DECLARE_METATYPE(Builder)

// The member documents this client builds: their armour, their elements in
// order, and the protected fields of invitations, read back the way the
// receiving side reads them.
class CRegServerDocumentsTest : public QObject
{
    Q_OBJECT

    using Elements = QList<QPair<QString, QString>>;

    CMemberFixture f;
    const QByteArray m_PasswordHash = CHash::sha256(QStringLiteral("secretrovemilsut"));

    static QString body(const QString &armoured)
    {
        QString text;
        if (!CRegServer::unarmourDocument(armoured, text))
            return QString();
        return text;
    }

    // The elements of a body, in order.
    static Elements elements(const QString &armoured)
    {
        Elements result;
        QXmlStreamReader reader(QStringLiteral("<document>%1</document>").arg(body(armoured)));
        reader.readNextStartElement();
        while (reader.readNextStartElement()) {
            const QString name = reader.name().toString();
            result.append({ name, reader.readElementText() });
        }
        if (reader.hasError())
            result.append({ QStringLiteral("error"), reader.errorString() });
        return result;
    }

    static QStringList names(const Elements &list)
    {
        QStringList result;
        for (const auto &element : list)
            result << element.first;
        return result;
    }

    static QString value(const Elements &list, const QString &name)
    {
        for (const auto &element : list) {
            if (element.first == name)
                return element.second;
        }
        return QStringLiteral("<missing>");
    }

    static QSharedPointer<CInvitation> received(const QString &armoured)
    {
        QSharedPointer<CInvitation> invitation(new CInvitation);
        if (!invitation->loadDocument(QStringLiteral("<document>%1</document>").arg(body(armoured))))
            return QSharedPointer<CInvitation>();
        return invitation;
    }

    static QString open(const QByteArray &key, const QString &hex)
    {
        CStaticKeyCrypter crypter(key);
        QByteArray plain;
        if (!crypter.decrypt(QByteArray::fromHex(hex.toLatin1()), plain))
            return QStringLiteral("<sealed>");
        return QString::fromUtf8(plain);
    }

    static const QStringList &invitationElements()
    {
        static const QStringList list = {
            "Command",         "UserName",      "UserDisplayName",  "RegServerName",      "GlobalSpaceID",
            "SpaceName",       "OriginalName",  "Comment",          "FileCount",          "FileSystemSize",
            "InviteTime",      "SpaceURL",      "SpaceKey",         "SpaceRights",        "VersionCount",
            "OwnerRegUserName", "OwnerRegServerName", "LogPageSize", "CreationTime",      "GlobalServerID",
            "CreatorUserName", "CreatorRegServer", "ServerFlags"
        };
        return list;
    }

    quint32 spaceWithMembers()
    {
        const quint32 id = f.insertSpace();
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET OriginalName = 'A & <B>', DepotGlobalID = X'%1', "
                                    "LogPageSize = 500, ServerVersionCount = 7, SpaceServerFlags = 3 WHERE ID = %2")
                         .arg(QString::fromLatin1(QByteArray("SERVER-1").toHex()))
                         .arg(id));
        f.loadSpaces();
        return id;
    }

    bool invite(quint32 spaceID, const QString &password, bool hide, QString &invitee, QString &own)
    {
        return sRegServer()->prepareInvitationMessages(spaceID, QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC),
                                                       password, QStringLiteral("Tom & Jerry <3"), 0x1F, hide,
                                                       invitee, own);
    }

private slots:
    void initTestCase() { sTaskManager()->stop(); }

    void init()
    {
        QVERIFY(f.setUp());
        sRegServer()->setUserName(QStringLiteral("alice"));
        QVERIFY(sRegServer()->setRegServerName(QStringLiteral("KorvalinkMaster")));
        sRegServer()->setSHA256PassWd(m_PasswordHash);
    }

    void cleanup() { f.tearDown(); }

    void armour()
    {
        QString text;
        CRegServer::armourDocument(QStringLiteral("<Command>106</Command>"), text);
        QCOMPARE(text, QStringLiteral("-----BEGIN INVITATION DOCUMENT-----\\r\\nVersion: 1.0\\r\\n\\r\\n"
                                      "3c436f6d6d616e643e3130363c2f436f6d6d616e643e\\r\\n"
                                      "-----END INVITATION DOCUMENT-----\\r\\n"));
        QString back;
        QVERIFY(CRegServer::unarmourDocument(text, back));
        QCOMPARE(back, QStringLiteral("<Command>106</Command>"));
        CRegServer::armourDocument(QStringLiteral("<Comment>\u00e9\u4e2d</Comment>"), text);
        QVERIFY(CRegServer::unarmourDocument(text, back));
        QCOMPARE(back, QStringLiteral("<Comment>\u00e9\u4e2d</Comment>"));
    }

    void refusedArmour_data()
    {
        QTest::addColumn<QString>("text");
        const QString good = QStringLiteral("-----BEGIN INVITATION DOCUMENT-----\\r\\nVersion: 1.0\\r\\n\\r\\n"
                                            "3C436f\\r\\n-----END INVITATION DOCUMENT-----\\r\\n");
        // Hex digits of either case, any one-digit version.
        QString read;
        QVERIFY(CRegServer::unarmourDocument(QString(good).replace(QLatin1String("1.0"), QLatin1String("2.7")), read));
        QCOMPARE(read.toLatin1(), QByteArray("<Co"));
        QTest::newRow("real line breaks") << QString(good).replace(QLatin1String("\\r\\n"), QLatin1String("\r\n"));
        QTest::newRow("two-digit version") << QString(good).replace(QLatin1String("1.0"), QLatin1String("10.0"));
        QTest::newRow("not hex") << QString(good).replace(QLatin1String("3C436f"), QLatin1String("3C436g"));
        QTest::newRow("odd hex") << QString(good).replace(QLatin1String("3C436f"), QLatin1String("3C436"));
        QTest::newRow("text before") << QString(QStringLiteral(" ") + good);
        QTest::newRow("text after") << QString(good + QStringLiteral("x"));
        QTest::newRow("other armour") << QString(good).replace(QLatin1String("INVITATION"), QLatin1String("MESSAGE"));
    }

    void refusedArmour()
    {
        QFETCH(QString, text);
        QString back = QStringLiteral("kept");
        QVERIFY(!CRegServer::unarmourDocument(text, back));
        QCOMPARE(back, QStringLiteral("kept"));
    }

    void invitationWithoutPassword()
    {
        const quint32 id = spaceWithMembers();
        QString invitee;
        QString own;
        QVERIFY(invite(id, QString(), false, invitee, own));

        const Elements clear = elements(invitee);
        QCOMPARE(names(clear), invitationElements());
        QCOMPARE(value(clear, "Command"), QStringLiteral("100"));
        QCOMPARE(value(clear, "UserName"), QStringLiteral("alice"));
        QCOMPARE(value(clear, "RegServerName"), QStringLiteral("KorvalinkMaster"));
        QCOMPARE(value(clear, "SpaceName"), QStringLiteral("Team"));
        QCOMPARE(value(clear, "OriginalName"), QStringLiteral("A & <B>"));
        QCOMPARE(value(clear, "Comment"), QStringLiteral("Tom & Jerry <3"));
        QCOMPARE(value(clear, "FileCount"), QStringLiteral("0"));
        QCOMPARE(value(clear, "InviteTime"), QStringLiteral("1600000000000"));
        QCOMPARE(value(clear, "SpaceURL"), QStringLiteral("https://host/s"));
        QCOMPARE(value(clear, "SpaceKey"), QStringLiteral("a2V5"));
        QCOMPARE(value(clear, "SpaceRights"), QStringLiteral("31"));
        QCOMPARE(value(clear, "VersionCount"), QStringLiteral("7"));
        QCOMPARE(value(clear, "OwnerRegUserName"), QStringLiteral("alice"));
        QCOMPARE(value(clear, "LogPageSize"), QStringLiteral("500"));
        QCOMPARE(value(clear, "CreationTime"), QStringLiteral("1000"));
        QCOMPARE(value(clear, "GlobalServerID"), QStringLiteral("SERVER-1"));
        QCOMPARE(value(clear, "CreatorUserName"), QStringLiteral("alice"));
        QCOMPARE(value(clear, "ServerFlags"), QStringLiteral("3"));

        // The own devices' copy: only the Space key is sealed, with the
        // login's password hash.
        const Elements copy = elements(own);
        QCOMPARE(names(copy), invitationElements());
        QCOMPARE(value(copy, "Command"), QStringLiteral("102"));
        QCOMPARE(value(copy, "SpaceURL"), QStringLiteral("https://host/s"));
        QCOMPARE(value(copy, "SpaceRights"), QStringLiteral("31"));
        QVERIFY(value(copy, "SpaceKey") != QStringLiteral("a2V5"));
        QCOMPARE(open(m_PasswordHash, value(copy, "SpaceKey")), QStringLiteral("a2V5"));

        // The receiving side reads every field back.
        const QSharedPointer<CInvitation> read = received(invitee);
        QVERIFY(read);
        QCOMPARE(read->Command, 100);
        QCOMPARE(read->getOriginalName(), QStringLiteral("A & <B>"));
        QCOMPARE(read->getComment(), QStringLiteral("Tom & Jerry <3"));
        QCOMPARE(read->getGlobalSpaceID(), spaceColumn(id, QStringLiteral("GlobalID")).toByteArray());
        QCOMPARE(read->getInviteTime(), QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC));
        QCOMPARE(read->getLogPageSize(), 500u);
        QCOMPARE(read->getVersionCount(), 7u);
    }

    void invitationWithPassword()
    {
        const quint32 id = spaceWithMembers();
        QString invitee;
        QString own;
        QVERIFY(invite(id, QStringLiteral("letmein"), true, invitee, own));

        const Elements sealed = elements(invitee);
        QCOMPARE(names(sealed), invitationElements());
        QCOMPARE(value(sealed, "Command"), QStringLiteral("101"));
        // Hiding the local name sends the original one.
        QCOMPARE(value(sealed, "SpaceName"), QStringLiteral("A & <B>"));
        const QByteArray key = CHash::sha256(QStringLiteral("letmein"));
        QCOMPARE(open(key, value(sealed, "SpaceURL")), QStringLiteral("https://host/s"));
        QCOMPARE(open(key, value(sealed, "SpaceKey")), QStringLiteral("a2V5"));
        QCOMPARE(open(key, value(sealed, "SpaceRights")), QStringLiteral("31"));
        QCOMPARE(value(sealed, "SpaceKey"), value(sealed, "SpaceKey").toLower());

        const Elements copy = elements(own);
        QCOMPARE(value(copy, "Command"), QStringLiteral("102"));
        QCOMPARE(open(key, value(copy, "SpaceURL")), QStringLiteral("https://host/s"));
        QCOMPARE(open(m_PasswordHash, value(copy, "SpaceKey")), QStringLiteral("a2V5"));

        const QSharedPointer<CInvitation> read = received(invitee);
        QVERIFY(read);
        QVERIFY(!read->decryptWithPassword(QStringLiteral("guess")));
        QCOMPARE(read->Command, 101);
        QVERIFY(read->decryptWithPassword(QStringLiteral("letmein")));
        QCOMPARE(read->Command, 100);
        QCOMPARE(read->getSpaceURL(), QStringLiteral("https://host/s"));
        QCOMPARE(read->SpaceKey, QStringLiteral("a2V5"));
        QCOMPARE(read->SpaceRights, QStringLiteral("31"));
    }

    void ownerAndCreatorNames()
    {
        const quint32 id = spaceWithMembers();
        quint32 bobAddress = 0;
        bool changed = false;
        QVERIFY(sUserManager()->addOrUpdateAddress(QStringLiteral("bob"), QStringLiteral("Other"), QString(),
                                                   CUserManager::AM_SetVisible, bobAddress, changed, false));
        const quint32 bob = CMemberFixture::member(id, bobAddress, 0, 0x7FF);
        CMemberFixture::setSpaceColumn(id, QStringLiteral("SpaceOwner"), bob);
        CMemberFixture::setSpaceColumn(id, QStringLiteral("SpaceCreator"), 999);
        f.loadSpaces();
        QString invitee;
        QString own;
        QVERIFY(invite(id, QString(), false, invitee, own));
        Elements list = elements(invitee);
        QCOMPARE(value(list, "OwnerRegUserName"), QStringLiteral("bob"));
        QCOMPARE(value(list, "OwnerRegServerName"), QStringLiteral("Other"));
        QCOMPARE(value(list, "CreatorUserName"), QString());
        QCOMPARE(value(list, "CreatorRegServer"), QString());

        // An owner who is no member: the inviting user stands in.
        CMemberFixture::setSpaceColumn(id, QStringLiteral("SpaceOwner"), 998);
        f.loadSpaces();
        QVERIFY(invite(id, QString(), false, invitee, own));
        list = elements(invitee);
        QCOMPARE(value(list, "OwnerRegUserName"), QStringLiteral("alice"));
        QCOMPARE(value(list, "OwnerRegServerName"), QStringLiteral("KorvalinkMaster"));
    }

    void noDocumentWithoutSpaceOrKey()
    {
        QString invitee = QStringLiteral("kept");
        QString own = QStringLiteral("kept");
        QVERIFY(!invite(4711, QString(), false, invitee, own));
        QCOMPARE(invitee, QStringLiteral("kept"));

        // Without a password hash the own copy's key cannot be sealed, and
        // neither document is made.
        const quint32 id = spaceWithMembers();
        sRegServer()->setSHA256PassWd(QByteArray());
        QVERIFY(!invite(id, QString(), false, invitee, own));
        QCOMPARE(invitee, QStringLiteral("kept"));
        QCOMPARE(own, QStringLiteral("kept"));
    }

    void otherKinds_data()
    {
        QTest::addColumn<Builder>("build");
        QTest::addColumn<QStringList>("expected");
        const QDateTime time = QDateTime::fromMSecsSinceEpoch(1234, Qt::UTC);
        QTest::newRow("refusal") << Builder([](QString &t) {
            sRegServer()->buildRefusalDocument(QStringLiteral("Docs & <more>"), "SPACE-9", t);
        }) << QStringList { "Command=103", "UserName=alice", "RegServerName=KorvalinkMaster", "GlobalSpaceID=SPACE-9",
                            "SpaceName=Docs & <more>" };
        QTest::newRow("kick") << Builder([time](QString &t) {
            sRegServer()->buildKickDocument(QStringLiteral("DEVICE-ALICE"), "SPACE-9", time, QStringLiteral("bob"),
                                            QStringLiteral("Other"), t);
        }) << QStringList { "Command=104", "GlobalDeviceID=DEVICE-ALICE", "UserName=alice",
                            "RegServerName=KorvalinkMaster", "GlobalSpaceID=SPACE-9", "KickTime=1234",
                            "KickUserName=bob", "KickRegServerName=Other" };
        QTest::newRow("e-mail change") << Builder([](QString &t) {
            sRegServer()->buildEmailChangeDocument(QStringLiteral("a@old"), QStringLiteral("a@new"), t);
        }) << QStringList { "Command=106", "UserName=alice", "RegServerName=KorvalinkMaster", "OldEmail=a@old",
                            "NewEmail=a@new" };
        QTest::newRow("server change") << Builder([](QString &t) {
            sRegServer()->buildServerChangeDocument("SERVER-1", QStringLiteral("zq2s://h/?a=1&b=2"), 2000, "SPACE-9",
                                                    QStringLiteral("DEVICE-ALICE"), t);
        }) << QStringList { "Command=107", "GlobalServerID=SERVER-1", "ServerURL=zq2s://h/?a=1&b=2",
                            "LogPageSize=2000", "UserName=alice", "RegServerName=KorvalinkMaster",
                            "GlobalSpaceID=SPACE-9", "GlobalDeviceID=DEVICE-ALICE" };
    }

    void otherKinds()
    {
        QFETCH(Builder, build);
        QFETCH(QStringList, expected);
        QString text;
        build(text);
        QStringList actual;
        for (const auto &element : elements(text))
            actual << element.first + QLatin1Char('=') + element.second;
        QCOMPARE(actual, expected);
    }

    void spaceDeleted()
    {
        const quint32 id = f.insertSpace();
        f.loadSpaces();
        QString text;
        sRegServer()->buildSpaceDeletedDocument(CMemberFixture::space(id), text);
        QStringList actual;
        for (const auto &element : elements(text))
            actual << element.first + QLatin1Char('=') + element.second;
        QCOMPARE(actual, (QStringList { "Command=105", "GlobalDeviceID=DEVICE-ALICE", "UserName=alice",
                                        "RegServerName=KorvalinkMaster",
                                        "GlobalSpaceID=" + spaceColumn(id, QStringLiteral("GlobalID")).toString() }));
    }
};

ZQ_TEST_MAIN(CRegServerDocumentsTest)
#include "CRegServerDocumentsTest.moc"
