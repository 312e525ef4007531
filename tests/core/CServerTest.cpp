#include <QDomDocument>
#include <QTemporaryDir>
#include <QtTest>

#include "../db/CDBTestDatabase.h"
#include "CFakeCoreServices.h"
#include "CMemberTestSupport.h"
#include "CRecordingLog.h"
#include "RegServerCom/CChangeServerMessage.h"
#include "CSpaceTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CServer.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "misc/CManualClock.h"

class CServerTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    CFakeCoreServices *m_Services = nullptr;
    CSpaceManager *m_Manager = nullptr;
    QTemporaryDir m_Dir;
    int m_Counter = 0;
    // Task threads of a test may still read the installed clock as the test
    // function ends: the clock outlives every test function.
    CManualClock m_Clock;

    QByteArray encrypt(const QByteArray &plain) const { return encryptFor(m_Services->m_UserName, plain); }

    quint32 insertServer(const QString &name, const QByteArray &storedURL, quint32 registrationID = 1,
                         const QByteArray &globalID = QByteArray())
    {
        CDBAPI api;
        quint32 id = 0;
        const QByteArray global = globalID.isEmpty() ? "SRV" + QByteArray::number(++m_Counter) : globalID;
        api.insertServer(id, registrationID, name, global, QStringLiteral("owner"), storedURL,
                         QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), 0, QString(), QString(), 0, 2000);
        return id;
    }

    QStringList serverNames(bool filter)
    {
        QStringList names;
        CServerIterator servers = m_Manager->getServerIterator(filter);
        QSharedPointer<CServer> server;
        while (servers.next(server)) {
            names << server->getServerName();
            server->unlock();
        }
        names.sort();
        return names;
    }

    // A server access document as another installation writes it.
    QByteArray accessDocument(const QMap<QString, QString> &elements, const QMap<QString, QString> &attributes,
                              IEncryption *crypter)
    {
        CEncryptedXMLWriter writer;
        writer.writeStartDocument();
        writer.writeStartElement(QStringLiteral("document"));
        for (auto it = attributes.cbegin(); it != attributes.cend(); ++it)
            writer.writeAttribute(it.key(), it.value());
        for (auto it = elements.cbegin(); it != elements.cend(); ++it)
            writer.writeTextElement(it.key(), it.value());
        writer.writeEndElement();
        writer.writeEndDocument();
        QByteArray out;
        writer.writeEncrypted(crypter, &out);
        return out;
    }

    static QDomElement backupElement(const QString &xml)
    {
        static QDomDocument document;
        document.setContent(QStringLiteral("<server>%1</server>").arg(xml));
        return document.documentElement();
    }

private slots:
    void initTestCase() { QVERIFY(m_Dir.isValid()); }
    void cleanupTestCase() { sTaskManager()->stop(); }

    void init()
    {
        QVERIFY(m_Database.create());
        m_Services = new CFakeCoreServices;
        CSwitchBoard::instance();
        m_Manager = new CSpaceManager;
        sSettings()->setSetting(SettingID::EnableEnterpriseServer, true);
        sSettings()->setSetting(SettingID::EnableWebdav, true);
        sSettings()->setSetting(SettingID::EnableZqps, true);
    }

    void cleanup()
    {
        CClock::install(nullptr);
        delete m_Manager;
        m_Manager = nullptr;
        delete m_Services;
        m_Services = nullptr;
        QCoreApplication::processEvents();
    }

    void loadingLeavesOutUnreadableRows()
    {
        const quint32 good = insertServer(QStringLiteral("Good"), encrypt("zq2s://host/"));
        insertServer(QStringLiteral("Garbage"), QByteArray("not encrypted"));
        insertServer(QStringLiteral("Empty"), encrypt(""));
        const quint32 foreign = insertServer(QStringLiteral("Foreign"), encrypt("zq2s://other/"), 2);
        m_Manager->init();
        QCOMPARE(serverNames(false), QStringList({ "Good" }));

        QSharedPointer<CServer> server = m_Manager->getServer(good, __FILE__, __LINE__);
        QVERIFY(server);
        QCOMPARE(server->getServerURL().getType(), CTransferUrl::eZQ2);
        QCOMPARE(server->getLogPageSize(), 2000);
        server->unlock();
        QVERIFY(!m_Manager->getServer(foreign, __FILE__, __LINE__));
        QCOMPARE(m_Manager->getServerName(good), QStringLiteral("Good"));
        QCOMPARE(m_Manager->getServerName(foreign), QString());
    }

    // Stored rows and the dialogs' new servers give a record a page size the
    // log poller can use: 0 (as older records hold) or too large gives the
    // default, with a warning.
    void recordPageSizeIsUsable_data()
    {
        QTest::addColumn<int>("given");
        QTest::addColumn<int>("taken");
        QTest::newRow("unset") << 0 << 2000;
        QTest::newRow("beyond") << 5000 << 2000;
        QTest::newRow("smaller") << 999 << 999;
    }

    void recordPageSizeIsUsable()
    {
        QFETCH(int, given);
        QFETCH(int, taken);
        CRecordingLog log;
        log.start();
        const quint32 stored = insertServer(QStringLiteral("Stored"), encrypt("davs://host/stored/"));
        dbtest::exec(QStringLiteral("UPDATE tbl_server SET LogPageSize = %1 WHERE ID = %2").arg(given).arg(stored));
        m_Manager->init();
        quint32 created = 0;
        QVERIFY(m_Manager->createServer(created, QStringLiteral("Created"),
                                        CTransferUrl(QStringLiteral("davs://host/created/")), given));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_server"),
                                        QStringLiteral("ID = %1 AND LogPageSize = %2").arg(created).arg(taken)),
                 1);
        for (const quint32 id : { stored, created }) {
            QSharedPointer<CServer> server = m_Manager->getServer(id, __FILE__, __LINE__);
            QVERIFY(server);
            QCOMPARE(server->getLogPageSize(), taken);
            server->unlock();
        }
        QCOMPARE(log.contains(QStringLiteral("out of range")), given != taken);
    }

    void filteredListingFollowsTheSettings_data()
    {
        QTest::addColumn<bool>("enterprise");
        QTest::addColumn<bool>("webdav");
        QTest::addColumn<bool>("zqps");
        QTest::addColumn<QStringList>("listed");
        QTest::newRow("all on") << true << true << true << QStringList({ "Dav", "Host", "Personal" });
        QTest::newRow("webdav off") << true << false << true << QStringList({ "Host", "Personal" });
        QTest::newRow("host servers off") << false << true << true << QStringList({ "Dav", "Personal" });
        QTest::newRow("all off") << false << false << false << QStringList();
    }

    void filteredListingFollowsTheSettings()
    {
        QFETCH(bool, enterprise);
        QFETCH(bool, webdav);
        QFETCH(bool, zqps);
        QFETCH(QStringList, listed);
        insertServer(QStringLiteral("Host"), encrypt("zq2://host/"));
        insertServer(QStringLiteral("Dav"), encrypt("davs://dav/files/"));
        insertServer(QStringLiteral("Personal"), encrypt("zqp://home/"));
        insertServer(QStringLiteral("Odd"), encrypt("ftp://nowhere/"));
        m_Manager->init();
        sSettings()->setSetting(SettingID::EnableEnterpriseServer, enterprise);
        sSettings()->setSetting(SettingID::EnableWebdav, webdav);
        sSettings()->setSetting(SettingID::EnableZqps, zqps);
        QCOMPARE(serverNames(true), listed);
        // A server of no known kind is never listed, filtered or not.
        QCOMPARE(serverNames(false), QStringList({ "Dav", "Host", "Personal" }));
    }

    void serverFromADialog()
    {
        m_Manager->init();
        sSettings()->setSetting(SettingID::PerformBackup, true);
        CRecordingLog log;
        log.start();
        quint32 id = 0;
        QVERIFY(m_Manager->createServer(id, QStringLiteral("Office"), CTransferUrl(QStringLiteral("davs://u:p%40ss@dav.example/remote/")), 500));
        QSharedPointer<CServer> server = m_Manager->getServerByName(QStringLiteral("Office"));
        QVERIFY(server);
        QCOMPARE(server->getID(), id);
        QCOMPARE(server->getFlags(), int(CServer::IsCompanyServer));
        QCOMPARE(server->getRepositoryID(), 0u);
        QCOMPARE(server->getOwnerName(), m_Services->m_UserName);
        QCOMPARE(server->getServerURL().getPassword(), QStringLiteral("p@ss"));
        QCOMPARE(server->getServerGlobalID().size(), 32);
        server->unlock();
        QVERIFY(log.contains(QStringLiteral("Account backup requested")));
        QVERIFY(!log.contains(QStringLiteral("p@ss")) && !log.contains(QStringLiteral("p%40ss")));

        // Nobody logged in: nothing can be encrypted, nothing is stored.
        m_Services->m_UserName.clear();
        QVERIFY(!m_Manager->createServer(id, QStringLiteral("Other"), CTransferUrl(QStringLiteral("zq2://h/")), 0));
        QVERIFY(log.contains(QStringLiteral("Error creating server: unable to encrypted URL")));
    }

    void unknownNameLeavesNothingLocked()
    {
        const quint32 id = insertServer(QStringLiteral("Only"), encrypt("zq2://host/"));
        m_Manager->init();
        QVERIFY(!m_Manager->getServerByName(QStringLiteral("None")));
        QSharedPointer<CServer> server = m_Manager->getServer(id, __FILE__, __LINE__);
        QCOMPARE(server->getLockCount(), 1);
        server->unlock();
    }

    void importsMeetStoredServers()
    {
        insertServer(QStringLiteral("Same"), encrypt("zq2://a/"), 1, "GLOBAL-SAME");
        const quint32 renamed = insertServer(QStringLiteral("Old name"), encrypt("zq2://b/"), 1, "GLOBAL-MOVED");
        insertServer(QStringLiteral("N"), encrypt("zq2://c/"));
        insertServer(QStringLiteral("N-2"), encrypt("zq2://d/"));
        m_Manager->init();
        CStaticMasterCrypter master;
        const auto data = [&](const char *name, const char *global) {
            return accessDocument({ { "RepositoryName", name }, { "globalDepotID", global }, { "HostUrl", "zq2://new/" } },
                                  {}, &master);
        };

        CRecordingLog log;
        log.start();
        QString name;
        bool created = true;
        QVERIFY(m_Manager->importServerFromData(data("Same", "GLOBAL-SAME"), false, name, false, false, created));
        QVERIFY(!created);
        QVERIFY(log.contains(QStringLiteral("Server with global ID already exists")));

        // Same global id under another name: that server is replaced.
        name.clear();
        QVERIFY(m_Manager->importServerFromData(data("New name", "GLOBAL-MOVED"), false, name, false, false, created));
        QVERIFY(!created);
        QCOMPARE(name, QStringLiteral("New name"));
        QVERIFY(!m_Manager->getServer(renamed, __FILE__, __LINE__));
        QSharedPointer<CServer> moved = m_Manager->getServerByGlobalID("GLOBAL-MOVED");
        QVERIFY(moved);
        QCOMPARE(moved->getServerName(), QStringLiteral("New name"));
        QVERIFY(moved->getFlags() & CServer::IsCompanyServer);
        moved->unlock();

        name = QStringLiteral("N");
        QVERIFY(m_Manager->importServerFromData(data("x", "GLOBAL-3"), false, name, false, false, created));
        QVERIFY(created);
        QCOMPARE(name, QStringLiteral("N-3"));

        name = QStringLiteral("N");
        QVERIFY(m_Manager->importServerFromData(data("x", "GLOBAL-4"), false, name, true, false, created));
        QCOMPARE(name, QStringLiteral("N"));
        QSharedPointer<CServer> replaced = m_Manager->getServerByName(QStringLiteral("N"));
        QCOMPARE(replaced->getServerGlobalID(), QByteArray("GLOBAL-4"));
        replaced->unlock();
        QCOMPARE(serverNames(false), QStringList({ "N", "N-2", "N-3", "New name", "Same" }));
    }

    void accessDataTravelsBetweenInstallations()
    {
        m_Manager->init();
        quint32 id = 0;
        QVERIFY(m_Manager->createServer(id, QStringLiteral("Company"), CTransferUrl(QStringLiteral("zq2s://u:pw@corp/")), 300));
        QSharedPointer<CServer> server = m_Manager->getServer(id, __FILE__, __LINE__);
        const QByteArray globalID = server->getServerGlobalID();
        const QString file = m_Dir.filePath(QStringLiteral("Company.zqsv"));
        // A company server always goes out as a key file.
        QVERIFY(server->exportDataToFile(CPath(file), false));
        const QFile::Permissions others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup | QFile::ReadOther
            | QFile::WriteOther | QFile::ExeOther;
        QCOMPARE(QFile::permissions(file) & others, QFile::Permissions());
        server->unlock();

        m_Services->m_UserName = QStringLiteral("bob");
        CServer imported(0, false);
        QVERIFY(imported.readServerAccessFile(CPath(file)));
        QCOMPARE(imported.getServerName(), QStringLiteral("Company"));
        QCOMPARE(imported.getServerGlobalID(), globalID);
        QCOMPARE(imported.getServerURL().getPassword(), QStringLiteral("pw"));
        QCOMPARE(imported.getServerURL().getType(), CTransferUrl::eZQ2);
        QCOMPARE(imported.getLogPageSize(), 300);
        QCOMPARE(imported.getFlags(), int(CServer::IsCompanyServer));
    }

    // An access file carries only the flags that travel; the backup all.
    void serverFlagsElement_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("personal");
        QTest::addColumn<bool>("backup");
        QTest::addColumn<QString>("expected");
        QTest::newRow("company with https publishing") << "zq2://corp/" << false << false << "4";
        QTest::newRow("personal server only") << "zqp://home/" << true << false << "";
        QTest::newRow("company in the backup") << "zq2://corp/" << false << true << "5";
        QTest::newRow("personal server in the backup") << "zqp://home/" << true << true << "2";
    }

    void serverFlagsElement()
    {
        QFETCH(QString, url);
        QFETCH(bool, personal);
        QFETCH(bool, backup);
        QFETCH(QString, expected);
        CServer server(0, personal);
        const QString flags = personal ? QString() : QStringLiteral("<ServerFlags>5</ServerFlags>");
        QVERIFY(server.readServerAccessData(backupElement(
            QStringLiteral("<RepositoryName>S</RepositoryName><HostUrl>%1</HostUrl>%2").arg(url, flags))));
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        CEncryptedXMLWriter writer;
        writer.setDevice(&buffer);
        writer.writeStartElement(QStringLiteral("server"));
        server.writeServerAccessData(writer, backup);
        writer.writeEndElement();
        QDomDocument document;
        QVERIFY(document.setContent(buffer.data()));
        const QDomElement element = document.documentElement().firstChildElement(QStringLiteral("ServerFlags"));
        QCOMPARE(element.isNull() ? QString() : element.text(), expected);
    }

    void accessFileFields_data()
    {
        QTest::addColumn<QString>("global");
        QTest::addColumn<QString>("repository");
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("owner");
        QTest::addColumn<QByteArray>("expectedGlobal");
        QTest::addColumn<int>("expectedType");
        QTest::addColumn<QString>("expectedScheme");
        QTest::addColumn<QString>("expectedOwner");
        QTest::newRow("global id from the repository id")
            << "" << "42" << "" << "ann::srv" << QByteArray("a1d0c6e83f027327d8461063f4ac58a6") << int(CTransferUrl::eZQ2)
            << "http" << "ann";
        QTest::newRow("webdavs over an http address")
            << "G1" << "" << "webdavs" << "ann" << QByteArray("G1") << int(CTransferUrl::eDAV) << "https" << "ann";
        QTest::newRow("zqp") << "G1" << "" << "zqp" << "" << QByteArray("G1") << int(CTransferUrl::eZQP) << "http" << "";
        QTest::newRow("unknown type changes nothing")
            << "G1" << "" << "gopher" << "" << QByteArray("G1") << int(CTransferUrl::eZQ2) << "http" << "";
    }

    void accessFileFields()
    {
        QFETCH(QString, global);
        QFETCH(QString, repository);
        QFETCH(QString, type);
        QFETCH(QString, owner);
        QFETCH(QByteArray, expectedGlobal);
        QFETCH(int, expectedType);
        QFETCH(QString, expectedScheme);
        QFETCH(QString, expectedOwner);
        QMap<QString, QString> elements { { "RepositoryName", "S" }, { "HostUrl", "http://host/x/" }, { "OwnerName", owner } };
        if (!global.isEmpty())
            elements.insert(QStringLiteral("globalDepotID"), global);
        if (!repository.isEmpty()) {
            elements.insert(QStringLiteral("RepositoryID"), repository);
            elements.insert(QStringLiteral("ContractNumber"), QStringLiteral("C-1"));
        }
        QMap<QString, QString> attributes;
        if (!type.isEmpty())
            attributes.insert(QStringLiteral("type"), type);
        CUserDataCrypter crypter(m_Services->m_UserName);
        CServer server(0, false);
        const QDateTime before = QDateTime::currentDateTimeUtc().addSecs(-1);
        QVERIFY(server.readServerAccessBytes(accessDocument(elements, attributes, &crypter)));
        QCOMPARE(server.getServerGlobalID(), expectedGlobal);
        QCOMPARE(int(server.getServerURL().getType()), expectedType);
        QCOMPARE(server.getServerURL().getScheme(), expectedScheme);
        QCOMPARE(server.getOwnerName(), expectedOwner);
        // Encrypted for the same user: not a company server.
        QCOMPARE(server.getFlags() & CServer::IsCompanyServer, 0);
        // No creation time in the file: now.
        QVERIFY(server.getCreationTime() >= before);
    }

    void backupReader()
    {
        CServer server(0, false);
        QVERIFY(server.readServerAccessData(backupElement(QStringLiteral(
            "<RepositoryName>S</RepositoryName><HostUrl>zq2://h/</HostUrl><OwnerName>ann::srv::x</OwnerName>"
            "<RepositoryCreated>03.04.2025 10:11:12</RepositoryCreated><Unknown>1</Unknown>"))));
        QCOMPARE(server.getOwnerName(), QStringLiteral("ann::srv"));
        QCOMPARE(server.getCreationTime(), QDateTime(QDate(2025, 4, 3), QTime(10, 11, 12), Qt::UTC));

        CServer plain(0, false);
        QVERIFY(plain.readServerAccessData(
            backupElement(QStringLiteral("<RepositoryName>S</RepositoryName><HostUrl>zq2://h/</HostUrl><OwnerName>ann</OwnerName>"))));
        QCOMPARE(plain.getOwnerName(), QString());
        QVERIFY(!plain.getCreationTime().isValid());

        CServer refused(0, false);
        QVERIFY(!refused.readServerAccessData(backupElement(
            QStringLiteral("<RepositoryName>S</RepositoryName><HostUrl>zq2://h/</HostUrl><HostName>key</HostName>"))));
    }

    // Values of access files and backups that would change what this client
    // does with the server: from a file of elsewhere only the publish flag
    // travels, the user's own backup keeps every flag, a page size this
    // client never uses gives the default, and a server without a name or
    // with a page size that is no number is refused.
    void hostileAccessValues_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("backupFlags");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("company flag") << "ServerFlags" << "1" << true << 0 << 1 << 500;
        QTest::newRow("personal-cloud flag") << "ServerFlags" << "2" << true << 0 << 2 << 500;
        QTest::newRow("both") << "ServerFlags" << "3" << true << 0 << 3 << 500;
        QTest::newRow("every bit") << "ServerFlags" << "-1" << true << int(CServer::UseHttpsForPublish) << 7 << 500;
        QTest::newRow("publish flag") << "ServerFlags" << "4" << true << int(CServer::UseHttpsForPublish) << 4 << 500;
        QTest::newRow("negative page size") << "logPageSize" << "-7" << true << 0 << 0 << 2000;
        QTest::newRow("zero page size") << "logPageSize" << "0" << true << 0 << 0 << 2000;
        QTest::newRow("no page size") << "logPageSize" << "" << true << 0 << 0 << 2000;
        QTest::newRow("largest page size") << "logPageSize" << "2000" << true << 0 << 0 << 2000;
        QTest::newRow("page size beyond") << "logPageSize" << "2001" << true << 0 << 0 << 2000;
        QTest::newRow("huge page size") << "logPageSize" << "99999999999" << true << 0 << 0 << 2000;
        QTest::newRow("page size no number") << "logPageSize" << "many" << false << 0 << 0 << 0;
        QTest::newRow("empty name") << "RepositoryName" << "" << false << 0 << 0 << 0;
        QTest::newRow("blank name") << "RepositoryName" << "  " << false << 0 << 0 << 0;
    }

    void hostileAccessValues()
    {
        QFETCH(QString, element);
        QFETCH(QString, value);
        QFETCH(bool, accepted);
        QFETCH(int, flags);
        QFETCH(int, backupFlags);
        QFETCH(int, pageSize);
        QMap<QString, QString> elements { { "RepositoryName", "S" }, { "HostUrl", "zq2s://host/x/" },
                                          { "globalDepotID", "HOSTILE" }, { "logPageSize", "500" } };
        elements.insert(element, value);

        // An access file, encrypted for this user.
        CUserDataCrypter crypter(m_Services->m_UserName);
        CServer fromFile(0, false);
        QCOMPARE(fromFile.readServerAccessBytes(accessDocument(elements, {}, &crypter)), accepted);
        QCOMPARE(fromFile.getErrorMessage().isEmpty(), accepted);
        if (accepted) {
            QCOMPARE(fromFile.getFlags(), flags);
            QCOMPARE(fromFile.getLogPageSize(), pageSize);
        }
        // A server element of a backup.
        QString xml;
        for (auto it = elements.cbegin(); it != elements.cend(); ++it)
            xml += QStringLiteral("<%1>%2</%1>").arg(it.key(), it.value());
        CServer fromBackup(0, false);
        QCOMPARE(fromBackup.readServerAccessData(backupElement(xml)), accepted);
        if (accepted) {
            QCOMPARE(fromBackup.getFlags(), backupFlags);
            QCOMPARE(fromBackup.getLogPageSize(), pageSize);
        }
        // A refused file stores nothing and says why.
        QString name;
        bool created = false;
        QString errorText;
        const int servers = CDBTestDatabase::count(QStringLiteral("tbl_server"));
        QCOMPARE(m_Manager->importServerFromData(accessDocument(elements, {}, &crypter), false, name, false, false, created,
                                                 &errorText),
                 accepted);
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_server")), servers + (accepted ? 1 : 0));
        QCOMPARE(errorText, fromFile.getErrorMessage());
    }

    // Imports that cannot take the data tell the user why.
    void refusedImportsSayWhy()
    {
        const QString damaged = m_Dir.filePath(QStringLiteral("damaged.access"));
        QFile file(damaged);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(QByteArray(300, 'x')) == 300);
        file.close();
        const int servers = CDBTestDatabase::count(QStringLiteral("tbl_server"));
        QString name;
        bool created = false;
        QString errorText;
        QVERIFY(!m_Manager->importServerFromFile(CPath(damaged), false, name, created, &errorText));
        QVERIFY2(errorText.startsWith(QLatin1String("The server access data cannot be read")), qPrintable(errorText));

        errorText.clear();
        QVERIFY(!m_Manager->importServerFromBackup(backupElement(QStringLiteral("<RepositoryName>S</RepositoryName>")),
                                                   false, name, false, created, &errorText));
        QCOMPARE(errorText, QStringLiteral("The server access data is incomplete."));
        QCOMPARE(CDBTestDatabase::count(QStringLiteral("tbl_server")), servers);
    }

    // A server move starts from the stored Space URL: the restore id of the
    // run never enters what is stored, matched or backed up.
    void serverMoveKeepsTheRestoreIdOut()
    {
        insertServer(QStringLiteral("Host"), encrypt("zq2s://u:p@old.example/"), 1, "DEPOT");
        CTestSpaceRow row;
        row.url = "zq2s://u:p@old.example/space/7";
        row.root = m_Dir.path();
        row.depot = "DEPOT";
        const quint32 spaceID = insertTestSpace(m_Services->m_UserName, row);
        QVERIFY(dbtest::exec(QStringLiteral("UPDATE tbl_space SET RestoreID = 5 WHERE ID = %1").arg(spaceID)));
        m_Manager->init();
        QVERIFY(m_Manager->getSpace(spaceID, 0, __FILE__, __LINE__)->getSpaceURL().asString().contains(QLatin1String("R4RID=5")));
        QVERIFY(m_Manager->changeServerURL(QStringLiteral("DEPOT"), CTransferUrl(QStringLiteral("zq2s://u:p@new.example/"))));
        QSharedPointer<CSpace> space = m_Manager->getSpace(spaceID, 0, __FILE__, __LINE__);
        QCOMPARE(space->getSpaceURLString(), QStringLiteral("zq2s://u:p@new.example/space/7"));
        QCOMPARE(m_Manager->getSpaceIteratorForURL(QStringLiteral("zq2s://u:p@new.example/space/7")).getSpaceIDs(), QList<quint32>{ spaceID });
        // And so after a restart, from the stored row.
        delete m_Manager;
        m_Manager = new CSpaceManager;
        m_Manager->init();
        QCOMPARE(m_Manager->getSpace(spaceID, 0, __FILE__, __LINE__)->getSpaceURLString(),
                 QStringLiteral("zq2s://u:p@new.example/space/7"));
    }

    void newAddressMovesTheSpaces()
    {
        const quint32 serverID = insertServer(QStringLiteral("Dav"), encrypt("davs://old/files/"), 1, "DEPOT");
        CTestSpaceRow row;
        row.url = "davs://old/files/Team/";
        row.root = m_Dir.path();
        row.depot = "DEPOT";
        const quint32 spaceID = insertTestSpace(m_Services->m_UserName, row);
        m_Manager->init();
        QVERIFY(m_Manager->changeServerURL(QStringLiteral("NOBODY"), CTransferUrl(QStringLiteral("davs://x/"))));

        sSettings()->setSetting(SettingID::PerformBackup, true);
        CRecordingLog log;
        log.start();
        QVERIFY(m_Manager->changeServerURL(QStringLiteral("DEPOT"), CTransferUrl(QStringLiteral("davs://new:8443/dav/"))));
        QSharedPointer<CServer> server = m_Manager->getServer(serverID, __FILE__, __LINE__);
        QCOMPARE(server->getServerURL().asString(), QStringLiteral("davs://new:8443/dav/"));
        server->unlock();
        QSharedPointer<CSpace> space = m_Manager->getSpace(spaceID, 1, __FILE__, __LINE__);
        QCOMPARE(space->getSpaceURL().asString(), QStringLiteral("davs://new:8443/dav/Team/"));
        space->unlock();
        QVERIFY(log.contains(QStringLiteral("Account backup requested")));

        // The stored URL survives a restart.
        delete m_Manager;
        m_Manager = new CSpaceManager;
        m_Manager->init();
        server = m_Manager->getServer(serverID, __FILE__, __LINE__);
        QCOMPARE(server->getServerURL().asString(), QStringLiteral("davs://new:8443/dav/"));
        // A new name alone: backup, no message to the members.
        log.clear();
        QVERIFY(server->setServerParameters(QStringLiteral("Renamed"), server->getServerURL(), true));
        server->unlock();
        QVERIFY(log.contains(QStringLiteral("Account backup requested")));
        QVERIFY(!log.contains(QStringLiteral("members")));
        QCOMPARE(m_Manager->getServerName(serverID), QStringLiteral("Renamed"));
    }

    // A new address reaches the members of the server's Spaces: every
    // address with a registration name once, across its Spaces.
    void newAddressReachesTheMembers_data()
    {
        QTest::addColumn<bool>("notify");
        QTest::addColumn<bool>("stored");
        QTest::newRow("members told") << true << true;
        QTest::newRow("members not told") << false << true;
        QTest::newRow("queue refuses the jobs") << true << false;
    }

    void newAddressReachesTheMembers()
    {
        QFETCH(bool, notify);
        QFETCH(bool, stored);
        CClock::install(&m_Clock);
        sUserManager()->loadAddressBook();
        const quint32 serverID = insertServer(QStringLiteral("Dav"), encrypt("davs://old/files/"), 1, "DEPOT");
        insertServer(QStringLiteral("Other"), encrypt("davs://other/files/"), 1, "ELSEWHERE");
        const quint32 alice = CMemberFixture::address(QStringLiteral("alice"));
        const quint32 bob = CMemberFixture::address(QStringLiteral("bob"));
        const quint32 carol = CMemberFixture::address(QStringLiteral("carol"));
        const quint32 erin = CMemberFixture::address(QStringLiteral("erin"));
        const quint32 dave = CMemberFixture::address(QStringLiteral("dave"));
        const quint32 mailOnly = CMemberFixture::address(QString(), QStringLiteral("mail@example.org"));
        CTestSpaceRow row;
        row.root = m_Dir.path();
        row.depot = "DEPOT";
        row.url = "davs://old/files/A/";
        const quint32 first = insertTestSpace(m_Services->m_UserName, row);
        row.url = "davs://old/files/B/";
        const quint32 second = insertTestSpace(m_Services->m_UserName, row);
        row.depot = "ELSEWHERE";
        row.url = "davs://other/files/C/";
        const quint32 elsewhere = insertTestSpace(m_Services->m_UserName, row);
        CMemberFixture::member(first, alice, CSpaceUser::U_ACTIVE, 0x7FF);
        CMemberFixture::member(first, bob, CSpaceUser::U_ACTIVE, 1);
        CMemberFixture::member(first, erin, CSpaceUser::U_KICKED, 1);
        CMemberFixture::member(first, mailOnly, CSpaceUser::U_INVITED_NOT_REGISTERED, 1);
        CMemberFixture::member(second, bob, CSpaceUser::U_ACTIVE, 1);
        CMemberFixture::member(second, carol, CSpaceUser::U_INVITED, 1);
        CMemberFixture::member(elsewhere, dave, CSpaceUser::U_ACTIVE, 1);
        m_Manager->init();
        m_Services->m_QueueResult = stored;

        CRecordingLog log;
        log.start();
        const CTransferUrl moved(QStringLiteral("davs://u:s3cret@new:8443/dav/"));
        QSharedPointer<CServer> server = m_Manager->getServer(serverID, __FILE__, __LINE__);
        QVERIFY(server->setServerParameters(QStringLiteral("Dav"), moved, notify));
        server->unlock();

        QList<quint32> told;
        for (const QSharedPointer<CRegServerMessage> &job : qAsConst(m_Services->m_QueuedJobs)) {
            QCOMPARE(job->getMessageType(), int(CRegServerMessage::MT_ChangeServer));
            QCOMPARE(job->SpaceID, 0u);
            const auto change = qSharedPointerCast<CChangeServerMessage>(job);
            QCOMPARE(change->svrServerGlobalID, QStringLiteral("DEPOT"));
            QCOMPARE(change->srvUrl, moved.asString());
            QCOMPARE(change->srvPageSize, 2000u);
            told << change->svrAddressID;
        }
        QCOMPARE(told, notify ? QList<quint32>({ alice, bob, carol }) : QList<quint32>());
        QVERIFY(!log.contains(QStringLiteral("s3cret")));

        // Jobs that could not be queued are no silent loss: a line and a
        // notification for the user.
        QCOMPARE(log.contains(QStringLiteral("Failed to queue server change message")), !stored);
        m_Clock.advance(CNotificationCenter::BatchLimitMs + 1000);
        bool failureShown = false;
        for (const CNotification &notification : sNotificationCenter()->getNotifications()) {
            failureShown |= notification.getCaches().contains(CNotificationEvent::NET_ServerAccessFailedToSend);
            sNotificationCenter()->removeNotification(notification);
        }
        QCOMPARE(failureShown, !stored);
        CClock::install(nullptr);
    }

    void deletingByRepositoryID()
    {
        CDBAPI api;
        quint32 id = 0;
        api.insertServer(id, 1, QStringLiteral("Hosted"), "G", QStringLiteral("o"), encrypt("zq2://h/"),
                         QDateTime::currentDateTimeUtc(), 77, QStringLiteral("C-77"), QString(), 0, 0);
        m_Manager->init();
        QString name;
        QVERIFY(!m_Manager->deleteServerByRepositoryID(78, name));
        QVERIFY(m_Manager->deleteServerByRepositoryID(77, name));
        QCOMPARE(name, QStringLiteral("Hosted"));
        QVERIFY(!m_Manager->getServer(id, __FILE__, __LINE__));
        QCOMPARE(serverNames(false), QStringList());
    }
};

ZQ_TEST_MAIN(CServerTest)
#include "CServerTest.moc"
