#include <QtTest>
#include <algorithm>

#include "CTestEnvironment.h"
#include "RegServerCom/CInvitation.h"
#include "cryptography/CStaticPasswordCrypter.h"

// Received invitation documents: what loads, opening a password-protected
// invitation, and every field with its default.
class CInvitationTest : public QObject
{
    Q_OBJECT

    using Elements = QList<QPair<QString, QString>>;

    static QString document(const Elements &elements)
    {
        QString xml;
        QXmlStreamWriter writer(&xml);
        writer.writeStartElement(QStringLiteral("document"));
        for (const auto &element : elements)
            writer.writeTextElement(element.first, element.second);
        writer.writeEndElement();
        return xml;
    }

    static Elements required(const QString &command = QStringLiteral("100"))
    {
        return { { "Command", command },
                 { "SpaceURL", "zq2s://u:p@host/space/1" },
                 { "SpaceKey", "a2V5" },
                 { "SpaceRights", "2047" } };
    }

    static QString sealed(const QString &password, const QString &value)
    {
        CStaticPasswordCrypter crypter(password);
        QByteArray cipher;
        crypter.encrypt(value.toUtf8(), cipher);
        return QString::fromLatin1(cipher.toHex());
    }

private slots:
    void loading_data()
    {
        QTest::addColumn<QString>("xml");
        QTest::addColumn<bool>("loads");
        QTest::addColumn<int>("command");
        QTest::newRow("complete") << document(required()) << true << 100;
        QTest::newRow("empty command") << document(required(QString())) << true << 0;
        for (const char *name : { "Command", "SpaceURL", "SpaceKey", "SpaceRights" }) {
            Elements elements = required();
            elements.removeAt(
                int(std::find_if(elements.begin(), elements.end(), [name](const auto &e) { return e.first == name; })
                    - elements.begin()));
            QTest::newRow(qPrintable(QStringLiteral("without %1").arg(name))) << document(elements) << false << 0;
        }
        QTest::newRow("not xml") << QStringLiteral("<document><Command>100</Command>") << false << 0;
        QTest::newRow("nested too deep")
            << QString(QStringLiteral("<a>").repeated(30000) + QStringLiteral("</a>").repeated(30000)) << false << 0;
        Elements large = required();
        large.append({ QStringLiteral("Comment"), QString(16 * 1024 * 1024 + 1, QLatin1Char('x')) });
        QTest::newRow("larger than 16 MiB") << document(large) << false << 0;
    }

    void loading()
    {
        QFETCH(QString, xml);
        QFETCH(bool, loads);
        QFETCH(int, command);
        CInvitation invitation;
        QCOMPARE(invitation.loadDocument(xml), loads);
        if (loads) {
            QCOMPARE(invitation.Command, command);
            QCOMPARE(invitation.getSpaceURL(), QStringLiteral("zq2s://u:p@host/space/1"));
            QCOMPARE(invitation.SpaceKey, QStringLiteral("a2V5"));
            QCOMPARE(invitation.SpaceRights, QStringLiteral("2047"));
        }
    }

    void clearInvitationIgnoresPassword()
    {
        CInvitation invitation;
        QVERIFY(invitation.loadDocument(document(required())));
        QVERIFY(invitation.decryptWithPassword(QStringLiteral("anything")));
        QCOMPARE(invitation.Command, 100);
        QCOMPARE(invitation.SpaceKey, QStringLiteral("a2V5"));
    }

    void passwordOpensProtectedFields()
    {
        const QString password = QStringLiteral("s\u00e9same");
        const Elements elements = { { "Command", "101" },
                                    { "SpaceURL", sealed(password, "zq2s://u:p@host/space/1") },
                                    // Hex digits of either case.
                                    { "SpaceKey", sealed(password, "a2V5").toUpper() },
                                    { "SpaceRights", sealed(password, "2047") } };
        CInvitation invitation;
        QVERIFY(invitation.loadDocument(document(elements)));
        QCOMPARE(invitation.Command, 101);

        QVERIFY(!invitation.decryptWithPassword(QStringLiteral("wrong")));
        QCOMPARE(invitation.Command, 101);
        QCOMPARE(invitation.getSpaceURL(), elements.at(1).second);
        QCOMPARE(invitation.SpaceKey, elements.at(2).second);
        QCOMPARE(invitation.SpaceRights, elements.at(3).second);

        QVERIFY(invitation.decryptWithPassword(password));
        QCOMPARE(invitation.Command, 100);
        QCOMPARE(invitation.getSpaceURL(), QStringLiteral("zq2s://u:p@host/space/1"));
        QCOMPARE(invitation.SpaceKey, QStringLiteral("a2V5"));
        QCOMPARE(invitation.SpaceRights, QStringLiteral("2047"));
    }

    // A field that is no hex text, or only one field that does not open,
    // leaves all three as they were.
    void halfOpenedInvitationStaysSealed()
    {
        const QString password = QStringLiteral("pw");
        const Elements elements = { { "Command", "101" },
                                    { "SpaceURL", sealed(password, "zq2s://host/space/1") },
                                    { "SpaceKey", sealed(password, "a2V5") },
                                    { "SpaceRights", QStringLiteral("not hex") } };
        CInvitation invitation;
        QVERIFY(invitation.loadDocument(document(elements)));
        QVERIFY(!invitation.decryptWithPassword(password));
        QCOMPARE(invitation.Command, 101);
        QCOMPARE(invitation.getSpaceURL(), elements.at(1).second);
        QCOMPARE(invitation.SpaceKey, elements.at(2).second);
    }

    void defaults()
    {
        Elements elements = required();
        elements << qMakePair(QStringLiteral("UserName"), QStringLiteral("bob"))
                 << qMakePair(QStringLiteral("UserDisplayName"), QString())
                 << qMakePair(QStringLiteral("InviteTime"), QStringLiteral("0"))
                 << qMakePair(QStringLiteral("CreationTime"), QStringLiteral("abc"))
                 << qMakePair(QStringLiteral("FileCount"), QStringLiteral("many"));
        CInvitation invitation;
        QVERIFY(invitation.loadDocument(document(elements)));
        QCOMPARE(invitation.getLogPageSize(), 2000u);
        QCOMPARE(invitation.getVersionCount(), 0xFFFFFFFFu);
        QCOMPARE(invitation.getServerFlags(), 0u);
        QCOMPARE(invitation.getUserDisplayName(), QStringLiteral("bob"));
        QVERIFY(invitation.getInviteTime().isNull());
        QVERIFY(invitation.getCreationTime().isNull());
        QCOMPARE(invitation.getFileCount(), 0);
        QCOMPARE(invitation.getSpaceName(), QString());
        QCOMPARE(invitation.getGlobalSpaceID(), QByteArray());
        QCOMPARE(invitation.getCreatorUserName(), QString());
    }

    void fields()
    {
        Elements elements = required();
        elements << qMakePair(QStringLiteral("UserName"), QStringLiteral("bob"))
                 << qMakePair(QStringLiteral("UserDisplayName"), QStringLiteral("Bob B."))
                 << qMakePair(QStringLiteral("RegServerName"), QStringLiteral("KorvalinkMaster"))
                 << qMakePair(QStringLiteral("GlobalSpaceID"), QStringLiteral("SPACE-1"))
                 << qMakePair(QStringLiteral("SpaceName"), QStringLiteral("A & <B>"))
                 << qMakePair(QStringLiteral("OriginalName"), QStringLiteral("Orig"))
                 << qMakePair(QStringLiteral("Comment"), QStringLiteral("hi"))
                 << qMakePair(QStringLiteral("FileCount"), QStringLiteral("12"))
                 << qMakePair(QStringLiteral("FileSystemSize"), QStringLiteral("5000000000"))
                 << qMakePair(QStringLiteral("InviteTime"), QStringLiteral("1500000000000"))
                 << qMakePair(QStringLiteral("VersionCount"), QStringLiteral("-1"))
                 << qMakePair(QStringLiteral("LogPageSize"), QStringLiteral("500"))
                 << qMakePair(QStringLiteral("CreationTime"), QStringLiteral("1400000000000"))
                 << qMakePair(QStringLiteral("GlobalServerID"), QStringLiteral("SERVER-1"))
                 << qMakePair(QStringLiteral("CreatorUserName"), QStringLiteral("carol"))
                 << qMakePair(QStringLiteral("CreatorRegServer"), QStringLiteral("Other"))
                 << qMakePair(QStringLiteral("ServerFlags"), QStringLiteral("3"));
        CInvitation invitation;
        QVERIFY(invitation.loadDocument(document(elements)));
        QCOMPARE(invitation.getUserName(), QStringLiteral("bob"));
        QCOMPARE(invitation.getUserDisplayName(), QStringLiteral("Bob B."));
        QCOMPARE(invitation.getRegServerName(), QStringLiteral("KorvalinkMaster"));
        QCOMPARE(invitation.getGlobalSpaceID(), QByteArray("SPACE-1"));
        QCOMPARE(invitation.getSpaceName(), QStringLiteral("A & <B>"));
        QCOMPARE(invitation.getOriginalName(), QStringLiteral("Orig"));
        QCOMPARE(invitation.getComment(), QStringLiteral("hi"));
        QCOMPARE(invitation.getFileCount(), 12);
        QCOMPARE(invitation.getFileSystemSize(), Q_INT64_C(5000000000));
        QCOMPARE(invitation.getInviteTime(), QDateTime::fromMSecsSinceEpoch(1500000000000, Qt::UTC).toLocalTime());
        QCOMPARE(invitation.getInviteTime().timeSpec(), Qt::LocalTime);
        // A Space without a limit writes its count as -1.
        QCOMPARE(invitation.getVersionCount(), 0xFFFFFFFFu);
        QCOMPARE(invitation.getLogPageSize(), 500u);
        QCOMPARE(invitation.getCreationTime(), QDateTime::fromMSecsSinceEpoch(1400000000000, Qt::UTC));
        QCOMPARE(invitation.getCreationTime().timeSpec(), Qt::UTC);
        QCOMPARE(invitation.getGlobalServerID(), QByteArray("SERVER-1"));
        QCOMPARE(invitation.getCreatorUserName(), QStringLiteral("carol"));
        QCOMPARE(invitation.getCreatorRegServer(), QStringLiteral("Other"));
        QCOMPARE(invitation.getServerFlags(), 3u);
    }
};

ZQ_TEST_MAIN(CInvitationTest)
#include "CInvitationTest.moc"
