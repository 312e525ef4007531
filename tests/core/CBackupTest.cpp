#include <QtTest>

#include "CLifeCycleTestSupport.h"
#include "CTestEnvironment.h"
#include "core/CTaskManager.h"
#include "core/CBackup.h"
#include "core/CCreateNewSpace.h"
#include "core/CDBStartHooks.h"
#include "core/CServer.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CStaticMasterCrypter.h"
#include "cryptography/CUserDataCrypter.h"

// The start-up object's own steps are not wanted here.
class CTestStartHooks : public CDBStartHooks
{
public:
    bool convertData(int) override { return true; }
    bool removeSpaceDecorations() override { return true; }
};

class CBackupTest : public QObject
{
    Q_OBJECT

    CLifeCycleFixture f;

    QStringList backupFiles() const
    {
        return QDir(f.path(QStringLiteral("backup"))).entryList(QDir::Files, QDir::Name);
    }

    bool writeEncrypted(const QString &file, const QByteArray &xml)
    {
        CUserDataCrypter crypter(QStringLiteral("alice"));
        CEncryptedXMLWriter writer(&crypter);
        writer.device()->write(xml);
        return writer.writeFileEncrypted(&crypter, CPath::fromLocalPath(file));
    }

    static QByteArray spaceDocument(const QByteArray &globalID, const QString &folder)
    {
        return QByteArray("<?xml version=\"1.0\"?><document><ServerList/><SpaceList><Space><GlobalSpaceID>") + globalID
            + "</GlobalSpaceID><SpaceURL>zq2s://host.example.org/s</SpaceURL><SpaceName>" + folder.toUtf8()
            + "</SpaceName><SpaceKey>a2V5</SpaceKey></Space></SpaceList><UserList/></document>";
    }

private slots:
    // Tasks run only when a test runs them.
    void initTestCase() { sTaskManager()->stop(); }
    void init() { QVERIFY(f.setUpLifeCycle()); }
    void cleanup() { f.tearDownLifeCycle(); }

    void fileNames_data()
    {
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("expected");
        QTest::newRow("plain") << QStringLiteral("user1") << QStringLiteral("user1_13-03-09+14-05-09.zqbk");
        QTest::newRow("separator") << QStringLiteral("../../etc/x") << QStringLiteral(".._.._etc_x_13-03-09+14-05-09.zqbk");
        QTest::newRow("dot dot") << QStringLiteral("..") << QStringLiteral(".._13-03-09+14-05-09.zqbk");
    }

    void fileNames()
    {
        QFETCH(QString, displayName);
        QFETCH(QString, expected);
        const CPath folder = f.cpath(QStringLiteral("backup"));
        const QDateTime local(QDate(2013, 3, 9), QTime(14, 5, 9), Qt::LocalTime);
        const CPath file = CBackup::makeBackupFileName(folder, displayName, local);
        QCOMPARE(file.toString(), f.path(QStringLiteral("backup/") + expected));
        QCOMPARE(file.getParent(), folder);
    }

    void writesOwnerOnlyFilesAndReusesTheFileOfThisRun()
    {
        f.insertSpace(CSpace::P_ARCHIVED);
        const quint32 gone = f.insertSpace(CSpace::P_SERVER_GONE);
        CMemberFixture::loadSpaces();
        CBackup backup;
        QVERIFY(backup.backupSpacesAndServers(false));
        f.m_Clock.advance(2000);
        QVERIFY(backup.backupSpacesAndServers(false));
        QStringList files = backupFiles();
        QCOMPARE(files.size(), 2);
        f.m_Clock.advance(2000);
        QVERIFY(backup.backupSpacesAndServers(true));
        QCOMPARE(backupFiles(), files);
        const QString latest = f.path(QStringLiteral("backup/") + files.last());
        QCOMPARE(QFile::permissions(latest) & 0x0077, QFileDevice::Permissions());
        QVERIFY(files.last().startsWith(QStringLiteral("alice_")));

        QList<QDomElement> servers;
        QMap<QString, CSpaceAccessData> spaces;
        QList<QDomElement> users;
        CBackup reader;
        QVERIFY(reader.readBackupFile(CPath::fromLocalPath(latest), servers, spaces, users));
        QCOMPARE(spaces.size(), 1);
        QVERIFY(!spaces.contains(QString::fromLatin1(spaceColumn(gone, QStringLiteral("GlobalID")).toByteArray())));
        QVERIFY(!users.isEmpty());
    }

    void personalServersAreLeftOut()
    {
        CDBAPI api;
        quint32 id = 0;
        for (const auto &server : { qMakePair(QStringLiteral("Company"), quint32(CServer::IsCompanyServer)),
                                    qMakePair(QStringLiteral("Personal"), quint32(CServer::IsMyCloudServer)) }) {
            QVERIFY(api.insertServer(id, 1, server.first, server.first.toUtf8(), QStringLiteral("alice"),
                                     encryptFor(QStringLiteral("alice"), "zq2s://host.example.org/"),
                                     QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), 0, QString(), QString(),
                                     server.second, 2000));
        }
        CMemberFixture::loadSpaces();
        QVERIFY(CBackup().backupSpacesAndServers(false));
        QList<QDomElement> servers;
        QMap<QString, CSpaceAccessData> spaces;
        QList<QDomElement> users;
        CBackup reader;
        QVERIFY(reader.readBackupFile(f.cpath(QStringLiteral("backup/") + backupFiles().value(0)), servers, spaces, users));
        QCOMPARE(servers.size(), 1);
        QCOMPARE(servers.first().firstChildElement(QStringLiteral("RepositoryName")).text(), QStringLiteral("Company"));
    }

    // The backup is the user's own: a company server restored from it stays
    // one, and its access file still goes out readable by any installation.
    void companyServerSurvivesTheBackup()
    {
        CDBAPI api;
        quint32 id = 0;
        QVERIFY(api.insertServer(id, 1, QStringLiteral("Company"), "COMPANY", QStringLiteral("alice"),
                                 encryptFor(QStringLiteral("alice"), "zq2s://corp.example.org/"),
                                 QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC), 0, QString(), QString(),
                                 CServer::IsCompanyServer | CServer::UseHttpsForPublish, 2000));
        CMemberFixture::loadSpaces();
        QVERIFY(CBackup().backupSpacesAndServers(false));
        QVERIFY(api.deleteServer(id));
        CMemberFixture::loadSpaces();

        QList<QDomElement> servers;
        QMap<QString, CSpaceAccessData> spaces;
        QList<QDomElement> users;
        CBackup backup;
        QVERIFY(backup.readBackupFile(f.cpath(QStringLiteral("backup/") + backupFiles().value(0)), servers, spaces, users));
        int imported = 0;
        QVERIFY(backup.importServers(servers, imported));
        QCOMPARE(imported, 1);
        QSharedPointer<CServer> server = sSpaceManager()->getServerByGlobalID("COMPANY");
        QVERIFY(server);
        const int flags = server->getFlags();
        const QString file = f.path(QStringLiteral("Company.zqsv"));
        const bool exported = server->exportDataToFile(CPath::fromLocalPath(file), false);
        server->unlock();
        QCOMPARE(flags, int(CServer::IsCompanyServer | CServer::UseHttpsForPublish));
        QVERIFY(exported);
        CStaticMasterCrypter fixedKey;
        CEncryptedXMLReader reader;
        QVERIFY(reader.readFileEncrypted(CPath::fromLocalPath(file), &fixedKey));
        QCOMPARE(reader.getStringValue(QStringLiteral("RepositoryName")), QStringLiteral("Company"));
    }

    // Every Space made gets a file of its own; an address-book change
    // afterwards rewrites the file written last.
    void twoSpacesInOneRunGiveTwoFiles()
    {
        sSettings()->setSetting(SettingID::PerformBackup, 1);
        for (const char *global : { "TWO-1", "TWO-2" }) {
            CCreateNewSpace creator;
            quint32 id = 0;
            QVERIFY2(creator.createNewSpace(f.accessData(global, f.cpath(QStringLiteral("spaces")), QString::fromLatin1(global)),
                                            CUserProfile(), true, false, false, false, CPath(), false, id),
                     qPrintable(creator.getErrorMessage()));
            f.m_Clock.advance(2000);
        }
        const QStringList files = backupFiles();
        QCOMPARE(files.size(), 2);
        const CPath second = f.cpath(QStringLiteral("backup/") + files.last());
        QList<QDomElement> servers;
        QMap<QString, CSpaceAccessData> spaces;
        QList<QDomElement> users;
        QVERIFY(CBackup().readBackupFile(second, servers, spaces, users));
        QCOMPARE(spaces.keys(), QStringList({ "TWO-1", "TWO-2" }));

        quint32 addressID = 0;
        bool changed = false;
        QVERIFY(sUserManager()->addOrUpdateAddress(QStringLiteral("erin"), QStringLiteral("KorvalinkMaster"),
                                                   QStringLiteral("erin@example.org"), CUserManager::AM_SetVisible,
                                                   addressID, changed, true));
        QVERIFY(changed);
        QCOMPARE(backupFiles(), files);
        CBackup reader;
        QVERIFY(reader.readBackupFile(second, servers, spaces, users));
        QStringList names;
        for (const QDomElement &user : users)
            names << user.firstChildElement(QStringLiteral("UserName")).text();
        QVERIFY2(names.contains(QStringLiteral("erin")), qPrintable(names.join(", ")));
    }

    void importingTwiceCreatesNothingTheSecondTime()
    {
        const QString file = f.path(QStringLiteral("import.zqbk"));
        QVERIFY(writeEncrypted(file, spaceDocument("IMPORTED-1", QStringLiteral("Docs"))));
        CBackup first;
        QList<QDomElement> servers;
        QMap<QString, CSpaceAccessData> spaces;
        QList<QDomElement> users;
        QVERIFY(first.readBackupFile(CPath::fromLocalPath(file), servers, spaces, users));
        int imported = -1;
        QStringList errors;
        QVERIFY2(first.importSpaces(spaces.values(), imported, &errors), qPrintable(errors.join(QLatin1Char('\n'))));
        QCOMPARE(imported, 1);
        QCOMPARE(f.spaceRows("IMPORTED-1"), 1);
        CBackup second;
        QVERIFY(second.importLatestBackup(CPath::fromLocalPath(file), false, imported));
        QCOMPARE(imported, 0);
        QCOMPARE(f.spaceRows("IMPORTED-1"), 1);
    }

    void theFileReadLastWins()
    {
        const QString a = f.path(QStringLiteral("a.zqbk"));
        const QString b = f.path(QStringLiteral("b.zqbk"));
        QVERIFY(writeEncrypted(a, spaceDocument("SAME", QStringLiteral("First"))));
        QVERIFY(writeEncrypted(b, spaceDocument("SAME", QStringLiteral("Second"))));
        QList<QDomElement> servers;
        QMap<QString, CSpaceAccessData> spaces;
        QList<QDomElement> users;
        CBackup backup;
        QVERIFY(backup.readBackupFiles({ CPath::fromLocalPath(a), CPath::fromLocalPath(b) }, servers, spaces, users));
        QCOMPARE(spaces.size(), 1);
        QCOMPARE(spaces.value(QStringLiteral("SAME")).m_FolderName, QStringLiteral("Second"));
    }

    void badFiles_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("text");
        QTest::newRow("undecryptable") << QStringLiteral("garbage") << QStringLiteral("Failed to decrypt file: %1");
        QTest::newRow("not xml") << QStringLiteral("notxml") << QStringLiteral("Failed to parse file: %1");
    }

    void badFiles()
    {
        QFETCH(QString, kind);
        QFETCH(QString, text);
        const QString file = f.path(QStringLiteral("bad.zqbk"));
        if (kind == QLatin1String("garbage")) {
            QFile out(file);
            QVERIFY(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(64, 'z'));
        } else {
            QVERIFY(writeEncrypted(file, QByteArray("this is no document <<")));
        }
        QList<QDomElement> servers;
        QMap<QString, CSpaceAccessData> spaces;
        QList<QDomElement> users;
        QString error;
        CBackup backup;
        QVERIFY(!backup.readBackupFile(CPath::fromLocalPath(file), servers, spaces, users, &error));
        QCOMPARE(error, text.arg(file));
    }

    void plainBackupIsRefusedAtStartUp()
    {
        const QString file = f.path(QStringLiteral("plain.zqbk"));
        QFile out(file);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(spaceDocument("PLAIN-1", QStringLiteral("Docs")));
        out.close();
        CBackup backup;
        int imported = -1;
        QVERIFY(!backup.importLatestBackup(CPath::fromLocalPath(file), false, imported));
        QCOMPARE(f.spaceRows("PLAIN-1"), 0);
    }

    // After the database was made anew, the start-up restores the newest
    // file of the user that holds a Space; one it cannot read gives way to
    // the next older, and only when none can be read does the import fail.
    void startUpImportsTheNewestBackupOfTheUser()
    {
        const QString folder = f.path(QStringLiteral("backup"));
        QVERIFY(QDir().mkpath(folder));
        const QByteArray empty = "<?xml version=\"1.0\"?><document><ServerList/><SpaceList/><UserList/></document>";
        const QList<QPair<QString, QByteArray>> files = {
            { QStringLiteral("alice_13-03-09+14-05-09.zqbk"), spaceDocument("OLDER-1", QStringLiteral("Older")) },
            { QStringLiteral("alice_13-03-10+14-05-09.zqbk"), spaceDocument("OLD-1", QStringLiteral("Old")) },
            { QStringLiteral("alice_13-03-11+14-05-09.zqbk"), empty },
            { QStringLiteral("bob_13-03-12+14-05-09.zqbk"), spaceDocument("OTHER-1", QStringLiteral("Other")) },
            { QStringLiteral("alice_13-03-13+14-05-09.zqbk"), QByteArray() },
        };
        const QDateTime start = QDateTime::currentDateTimeUtc().addDays(-1);
        for (int i = 0; i < files.size(); ++i) {
            const QString path = folder + QLatin1Char('/') + files.at(i).first;
            if (files.at(i).second.isNull()) {
                // The newest: written in the clear, so it cannot be read.
                QFile plain(path);
                QVERIFY(plain.open(QIODevice::WriteOnly));
                plain.write(spaceDocument("PLAIN-1", QStringLiteral("Plain")));
            } else {
                QVERIFY(writeEncrypted(path, files.at(i).second));
            }
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(start.addSecs(60 * i), QFileDevice::FileModificationTime));
        }
        CTestStartHooks hooks;
        QVERIFY(hooks.importLastBackup());
        QCOMPARE(f.spaceRows("OLD-1"), 1);
        QCOMPARE(f.spaceRows("OLDER-1") + f.spaceRows("OTHER-1") + f.spaceRows("PLAIN-1"), 0);

        // Without a readable file of the user the import fails.
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + files.at(0).first));
        QVERIFY(QFile::remove(folder + QLatin1Char('/') + files.at(1).first));
        QVERIFY(!hooks.importLastBackup());
        QCOMPARE(f.spaceRows("PLAIN-1"), 0);
    }

    void addressFlags_data()
    {
        QTest::addColumn<QString>("flags");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("asserts");
        QTest::newRow("invisible") << QStringLiteral("1") << 1 << false;
        QTest::newRow("empty") << QString() << 0 << true;
    }

    void addressFlags()
    {
        QFETCH(QString, flags);
        QFETCH(int, expected);
        QFETCH(bool, asserts);
        QDomDocument document;
        QVERIFY(document.setContent(QStringLiteral("<User><UserName>dave</UserName><RegServerName>KorvalinkMaster"
                                                   "</RegServerName><UserEmail>dave@example.org</UserEmail>"
                                                   "<AddressFlags>%1</AddressFlags></User>").arg(flags)));
        CBackup backup;
        int imported = 0;
        CAssertSpy spy;
        QVERIFY(backup.importUsers({ document.documentElement() }, imported));
        QCOMPARE(imported, 1);
        QCOMPARE(spy.contains(QStringLiteral("ok")), asserts);
        const CUserAddress address = sUserManager()->findAddressByName(QStringLiteral("dave"));
        QCOMPARE(address.getAddressFlags(), expected);
        QVERIFY(backup.importUsers({ document.documentElement() }, imported));
        QCOMPARE(imported, 0);
    }
};

ZQ_TEST_MAIN(CBackupTest)
#include "CBackupTest.moc"
