#include <QDomDocument>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "../db/CDBTestSupport.h"
#include "CFakeCoreServices.h"
#include "CSpaceTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CSpace.h"
#include "core/CSpaceAccessData.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "core/CUserManager.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "db/CDBAPI.h"

class CSpaceAccessDataTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;

    quint32 insertSpace(const QDateTime &created, int versionCount)
    {
        CTestSpaceRow row;
        row.originalName = QStringLiteral("Team");
        row.url = "davs://u%40x:p%3Ass@dav.example/files/Team/";
        row.globalID = "GLOBAL00000000000000000000000001";
        row.versionCount = quint32(versionCount);
        row.depot = "DEPOT1";
        row.logPageSize = 1500;
        row.created = created;
        row.serverFlags = 3;
        return insertTestSpace(m_Services->m_UserName, row);
    }

    static QDomDocument written(const CSpace &space)
    {
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        CEncryptedXMLWriter writer;
        writer.setDevice(&buffer);
        writer.writeStartElement(QStringLiteral("Space"));
        space.writeSpaceAccessData(writer);
        writer.writeEndElement();
        QDomDocument document;
        document.setContent(buffer.data());
        return document;
    }

    static QString text(const QDomDocument &document, const char *tag)
    {
        return document.documentElement().firstChildElement(QLatin1String(tag)).text();
    }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
    }

    void cleanup()
    {
        delete m_Services;
        m_Services = nullptr;
    }

    void cleanupTestCase() { sTaskManager()->stop(); }

    void spaceRoundTrip()
    {
        QSharedPointer<CSpace> space = loadTestSpace(insertSpace(QDateTime(), -1));
        QVERIFY(space);
        const QDomDocument document = written(*space);
        QCOMPARE(text(document, "VersionCount"), QStringLiteral("4294967295"));
        QCOMPARE(text(document, "CreationTime"), QStringLiteral("0"));
        // No member is the creator: its three elements are there, empty.
        for (const char *tag : { "CreatorUserName", "CreatorUserDisplayName", "CreatorRegServer" }) {
            QVERIFY(!document.documentElement().firstChildElement(QLatin1String(tag)).isNull());
            QCOMPARE(text(document, tag), QString());
        }

        CSpaceAccessData data;
        data.readFromElement(document.documentElement());
        QCOMPARE(data.m_GlobalSpaceID, QByteArray("GLOBAL00000000000000000000000001"));
        QCOMPARE(data.m_FolderName, space->getName());
        QCOMPARE(data.m_OriginalName, QStringLiteral("Team"));
        QCOMPARE(data.m_VersionCount, -1);
        QVERIFY(data.m_CreationTime.isNull());
        QCOMPARE(data.m_SpaceURL.getUserName(), QStringLiteral("u@x"));
        QCOMPARE(data.m_SpaceURL.getPassword(), QStringLiteral("p:ss"));
        QCOMPARE(data.m_SpaceURL.getType(), CTransferUrl::eDAV);
        QCOMPARE(data.m_SpaceKey, QStringLiteral("a2V5"));
        QCOMPARE(data.m_GlobalServerID, QByteArray("DEPOT1"));
        QCOMPARE(data.m_LogPageSize, 1500);
        QCOMPARE(data.m_SpaceServerFlags, 3);
    }

    void creatorAndTime()
    {
        const QDateTime created = QDateTime::fromMSecsSinceEpoch(1700000000123LL, Qt::UTC);
        const quint32 spaceID = insertSpace(created, 7);
        quint32 addressID = 0;
        bool changed = false;
        sUserManager()->addOrUpdateAddress(QStringLiteral("carol"), QString(), QString(), CUserManager::AM_SetVisible,
                                           addressID, changed, false);
        CDBAPI api;
        quint32 userID = 0;
        QVERIFY(api.insertUser(0, spaceID, addressID, created, 0x7FF, userID));
        dbtest::exec(QStringLiteral("UPDATE tbl_space SET SpaceCreator = %1, SpaceOwner = %1 WHERE ID = %2").arg(userID).arg(spaceID));
        QSharedPointer<CSpace> space = loadTestSpace(spaceID);
        const QDomDocument document = written(*space);
        QCOMPARE(text(document, "CreatorUserName"), QStringLiteral("carol"));
        QCOMPARE(text(document, "OwnerRegUserName"), QStringLiteral("carol"));
        QVERIFY(!text(document, "CreatorRegServer").isEmpty());

        CSpaceAccessData data;
        data.readFromElement(document.documentElement());
        QCOMPARE(data.m_CreationTime, created);
        QCOMPARE(data.m_VersionCount, 7);
        QCOMPARE(data.m_CreatorUserName, QStringLiteral("carol"));
        QCOMPARE(data.m_OwnerRegUserName, QStringLiteral("carol"));
    }

    void readerDefaults()
    {
        QDomDocument document;
        QVERIFY(document.setContent(QStringLiteral("<Space><SpaceServerFlags>abc</SpaceServerFlags><Other>1</Other>"
                                                   "<SpaceName>A</SpaceName><SpaceName>B</SpaceName>"
                                                   "<SpaceURL>::not a url</SpaceURL></Space>")));
        CSpaceAccessData data;
        data.m_LogPageSize = 5;
        data.readFromElement(document.documentElement());
        QCOMPARE(data.m_LogPageSize, 2000);
        QCOMPARE(data.m_VersionCount, -1);
        QCOMPARE(data.m_SpaceServerFlags, 0);
        QCOMPARE(data.m_FolderName, QStringLiteral("B"));
        QCOMPARE(data.m_JoinMode, 1);
        QCOMPARE(data.m_SpaceURL.getType(), CTransferUrl::eInvalid);
    }
};

ZQ_TEST_MAIN(CSpaceAccessDataTest)
#include "CSpaceAccessDataTest.moc"
