#include <QSignalSpy>
#include <QtTest>

#include "CApacheDavServer.h"
#include "CRecordingLog.h"
#include "CTestEnvironment.h"
#include "CTransferTaskFixture.h"
#include "core/CNotificationCenter.h"
#include "cryptography/CSAESWrapper.h"
#include "db/CDBFile.h"
#include "db/CDBFileFlag.h"
#include "db/CDBVersion.h"
#include "transfer/CLogPollerTask.h"
#include "transfer/CServerTrustStore.h"
#include "transfer/CTransferInTask.h"
#include "IniFile/CIniFileSettings.h"
#include "events/CEvent.h"
#include "kernel/CSettings.h"
#include "transfer/MessageFormat.h"

namespace {

const QByteArray MessageA = "MSGA0000000000000000000000000001";
const QByteArray MessageB = "MSGB0000000000000000000000000002";
const QByteArray MessageC = "MSGC0000000000000000000000000003";
const QByteArray FileID = "FILE0000000000000000000000000001";
const QByteArray OtherDevice = "DEVICE-OTHER";

CEvent directoryEvent(quint32 spaceID, int n)
{
    CEvent event(CEvent::ET_CreateDirectory);
    event.header.setCreator(spaceID);
    event.header.setCreatorGlobalID(OtherDevice);
    event.setString(CEvent::AK_FilePath, QStringLiteral("/"));
    event.setString(CEvent::AK_FileName, QStringLiteral("folder%1").arg(n));
    return event;
}

CEvent versionEvent(quint32 spaceID, const QByteArray &resource, bool own)
{
    CEvent event(CEvent::ET_NewFileVersion);
    event.header.setCreator(spaceID);
    if (!own)
        event.header.setCreatorGlobalID(OtherDevice);
    event.setByteArray(CEvent::AK_FileGlobalID, FileID);
    event.setByteArray(CEvent::AK_VersionGlobalID, "VERS0000000000000000000000000002");
    event.setByteArray(CEvent::AK_ResourceGlobalID, resource);
    event.setString(CEvent::AK_FileName, QStringLiteral("a.txt"));
    return event;
}

} // namespace

// Message files in the download folder become incoming events, one
// transaction per message, on real Spaces of a test database.
class CTransferInTaskTest : public QObject
{
    Q_OBJECT

    CTransferTaskFixture f;
    CRecordingScheduler m_Tasks;
    QTemporaryDir m_SettingsDir;
    int m_Resources = 100;
    CApacheDavServer m_Dav { false };
    int m_DavSpaces = 0;

    QByteArray key() { return f.space(f.m_SpaceID)->getSpaceKey(); }

    QByteArray message(const QByteArray &stream)
    {
        QByteArray encrypted;
        if (!CSAESWrapper::encryptWithKey(stream, encrypted, 1, key()))
            return QByteArray();
        return MessageFormat::currentVersionBytes() + encrypted;
    }

    // The message file and its tbl_transferin row, as the log poller leaves
    // them.
    bool receive(const QByteArray &id, const QByteArray &content, const QString &position = QStringLiteral("7"))
    {
        if (!CArchiveFixture::writeFile(downloadFile(id), content))
            return false;
        CDBAPI api;
        return api.insertTransferIn(f.m_SpaceID, id, position, position);
    }

    QString downloadFile(const QByteArray &id) { return f.downloadFolder() + QLatin1Char('/') + QString::fromLatin1(id); }

    static QList<CEvent> storedEvents()
    {
        QList<CEvent> events;
        CDBQuery rows = CDBQuery::create(QStringLiteral("SELECT Event FROM tbl_eventin ORDER BY ID"));
        rows.execute();
        while (rows.next()) {
            CEvent event;
            event.fromBinary(rows.getByteArray(QStringLiteral("Event")));
            events.append(event);
        }
        return events;
    }

    static QStringList rows()
    {
        QStringList ids;
        CDBQuery query = CDBQuery::create(QStringLiteral("SELECT GlobalID FROM tbl_transferin ORDER BY ID"));
        query.execute();
        while (query.next())
            ids << QString::fromLatin1(query.getByteArray(QStringLiteral("GlobalID")));
        return ids;
    }

    bool setUp()
    {
        if (!f.setUp(QStringLiteral("zqp://u:70617373@127.0.0.1:1/spaces")))
            return false;
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        m_Tasks.m_Calls.clear();
        return true;
    }

    static int decryptNotices()
    {
        int count = 0;
        for (const CNotification &notification : sNotificationCenter()->getNotifications())
            count += notification.getText().contains(QStringLiteral("decrypting")) ? 1 : 0;
        return count;
    }

    // A fresh Space on Apache WebDAV in place of the one init() set up.
    bool setUpDavSpace()
    {
        f.tearDown();
        if (!m_Dav.isRunning() && !m_Dav.start())
            return false;
        const QString space = QStringLiteral("in%1").arg(++m_DavSpaces);
        if (!m_Dav.seed(space + QStringLiteral("/log/.keep"), "") || !m_Dav.seed(space + QStringLiteral("/data/.keep"), ""))
            return false;
        CServerTrustStore::acceptPlainHttp(QUrl(m_Dav.baseUrl()));
        if (!f.setUp(QString(m_Dav.shareUrl()).replace(QStringLiteral("http"), QStringLiteral("dav")) + space
                     + QLatin1Char('/')))
            return false;
        f.space(f.m_SpaceID)->setTaskScheduler(&m_Tasks);
        m_Tasks.m_Calls.clear();
        return true;
    }

    // Writes log slot n of the current WebDAV Space.
    bool seedSlot(int n, const QByteArray &id, const QByteArray &content)
    {
        return m_Dav.seed(QStringLiteral("in%1/log/0L/%2M").arg(m_DavSpaces).arg(n), "1.0,XX," + id + ";" + content);
    }

    // A file row of the Space, with its version in the folder when asked.
    quint32 insertFile(quint32 flags, bool versionInFolder)
    {
        CDBFile file;
        file.setSpaceID(f.m_SpaceID);
        file.setGlobalID(FileID);
        file.setPath(QStringLiteral("/"));
        file.setName(QStringLiteral("a.txt"));
        file.setCreatorID(1);
        file.setFlags(CDBFileFlag::Visible | flags);
        if (flags & CDBFileFlag::Trashed) {
            file.setTrasherID(1);
            file.setTrashTime(1000.0);
        }
        if (!file.insert())
            return 0;
        CDBVersion version;
        version.setSpaceID(f.m_SpaceID);
        version.setFileID(file.getID());
        version.setCreatorID(1);
        version.setGlobalID("VERS0000000000000000000000000001");
        version.setResourceID("RES00000000000000000000000000001");
        if (!version.insert())
            return 0;
        if (versionInFolder) {
            if (!dbtest::exec(QStringLiteral("UPDATE tbl_file SET CurrentVersionIDInFS = %1 WHERE ID = %2")
                                  .arg(version.getID())
                                  .arg(file.getID())))
                return 0;
        }
        return version.getID();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_SettingsDir.isValid());
        sSettings()->getSettingsFile()->open(CPath(m_SettingsDir.filePath(QStringLiteral("korvalink.settings"))));
        QVERIFY(setUp());
        QVERIFY(sHistory()->initHistory());
        f.tearDown();
    }

    void init() { QVERIFY(setUp()); }
    void cleanup() { f.tearDown(); }

    // What the first bytes decide, before any decryption. Nothing is
    // deleted: a message that cannot be read waits to be fetched again (the
    // log here holds nothing at its position, which never counts toward
    // passing it).
    void headers_data()
    {
        QByteArray newer(4, '\0');
        qToLittleEndian<quint32>(MessageFormat::versionWord(2), newer.data());
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("unreadable");
        QTest::addColumn<quint32>("flags");
        QTest::newRow("3 bytes") << QByteArray("abc") << "Message too short" << true << 0u;
        QTest::newRow("6 bytes of version 2") << newer + "xy" << "Message too short" << true << 0u;
        QTest::newRow("no version word") << QByteArray("garbage bytes") << "Message with invalid version" << true
                                         << 0u;
        QTest::newRow("newer format") << newer + MessageFormat::checkBytes(MessageFormat::versionWord(2)) + "later"
                                      << "Message with unsupported version received (upgrade required)" << false
                                      << quint32(CSpace::SF_UpgradeRequired);
        QTest::newRow("damaged check") << newer + "zzzz" + "later" << "Message with invalid check" << true << 0u;
        QTest::newRow("not decryptable") << MessageFormat::currentVersionBytes() + QByteArray(64, 'q')
                                         << "Failed to decrypt message" << true << 0u;
    }

    void headers()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, line);
        QFETCH(bool, unreadable);
        QFETCH(quint32, flags);
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(setUpDavSpace(), qPrintable(m_Dav.errorText()));
        QVERIFY(receive(MessageA, content));
        CRecordingLog log;
        log.start();
        CTransferInTask task(f.m_SpaceID);
        const qint64 pollDelay = CLogPollerTask::pollDelay(f.space(f.m_SpaceID)->getPollInterval());
        QCOMPARE(f.runTask(&task), unreadable ? pollDelay : CTransferInTask::RetryDelay);
        QCOMPARE(log.count(line), 1);
        QCOMPARE(rows(), QStringList { QString::fromLatin1(MessageA) });
        QCOMPARE(CArchiveFixture::readFile(downloadFile(MessageA)), content);
        QCOMPARE(f.space(f.m_SpaceID)->getStatusFlags(), flags);
        QVERIFY(storedEvents().isEmpty());
        QCOMPARE(m_Tasks.count(CTask::TT_Synchronizer), 0);
    }

    // A row whose id is no global id never names a file; a row without its
    // file is done with.
    void rowsWithoutMessage()
    {
        CDBAPI api;
        QVERIFY(api.insertTransferIn(f.m_SpaceID, "../../outside0000000000000000000", "1", "1"));
        QVERIFY(api.insertTransferIn(f.m_SpaceID, MessageB, "2", "2"));
        CRecordingLog log;
        log.start();
        CTransferInTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(rows().isEmpty());
        QCOMPARE(log.count(QStringLiteral("Dropping an incoming message whose id is no global id")), 1);
        QCOMPARE(f.runTask(&task), CTransferInTask::IdleDelay);
    }

    // A message file left behind by a process that ended between the commit
    // and the removal goes at the next start without being applied again;
    // downloads in the same folder and other names stay.
    void leftoverMessageFilesAreRemoved()
    {
        QVERIFY(CArchiveFixture::writeFile(downloadFile(MessageA), message(directoryEvent(f.m_SpaceID, 1).toServerBinary())));
        QVERIFY(receive(MessageB, message(directoryEvent(f.m_SpaceID, 2).toServerBinary())));
        const QByteArray resource = "RES00000000000000000000000000009";
        QVERIFY(CArchiveFixture::writeFile(downloadFile(resource), "blob"));
        bool duplicate = false;
        QVERIFY(CDBAPI().insertTransferLoad(f.m_SpaceID, resource, &duplicate, 1.0));
        QVERIFY(CArchiveFixture::writeFile(downloadFile("notes.txt"), "mine"));
        CTransferInTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(!QFileInfo::exists(downloadFile(MessageA)));
        QVERIFY(!QFileInfo::exists(downloadFile(MessageB)));
        QVERIFY(QFileInfo::exists(downloadFile(resource)));
        QVERIFY(QFileInfo::exists(downloadFile("notes.txt")));
        const QList<CEvent> events = storedEvents();
        QCOMPARE(events.size(), 1);
        QCOMPARE(events.first().getString(CEvent::AK_FileName), QStringLiteral("folder2"));
    }

    // A message without events is finished and wakes the synchroniser; the
    // one whose third record is damaged keeps the others. Every stored event
    // comes from the log at its position and keeps no local value of the
    // sender; a local event type is passed over.
    void storesTheEventsOfAMessage()
    {
        QVERIFY(receive(MessageA, message(QByteArray()), QStringLiteral("3")));
        QByteArray stream;
        CEvent first = directoryEvent(f.m_SpaceID, 1);
        first.setUInt(CEvent::AK_FileID, 99);
        first.setUInt(CEvent::AK_EventOrigin, CEvent::EO_Gui);
        stream += first.toBinary();
        stream += directoryEvent(f.m_SpaceID, 2).toServerBinary();
        QByteArray corrupted(4, '\0');
        qToLittleEndian<quint32>(CEvent::ET_Corrupted, corrupted.data());
        stream += corrupted;
        CEvent local(CEvent::ET_FS_FileCreated);
        local.header.setCreator(f.m_SpaceID);
        local.setString(CEvent::AK_FS_FileName, QStringLiteral("x"));
        stream += local.toBinary();
        stream += directoryEvent(f.m_SpaceID, 3).toServerBinary();
        stream += directoryEvent(f.m_SpaceID, 4).toServerBinary();
        QVERIFY(receive(MessageB, message(stream), QStringLiteral("4")));
        CRecordingLog log;
        log.start();
        CTransferInTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QVERIFY(rows().isEmpty());
        QVERIFY(!QFileInfo::exists(downloadFile(MessageA)));
        QVERIFY(!QFileInfo::exists(downloadFile(MessageB)));
        QCOMPARE(m_Tasks.count(CTask::TT_Synchronizer), 2);
        QCOMPARE(m_Tasks.count(CTask::TT_Downloader), 0);
        QCOMPARE(log.count(QStringLiteral("Ignoring corrupted event")), 1);
        QCOMPARE(log.count(QStringLiteral("Ignoring local event type")), 1);
        const QList<CEvent> events = storedEvents();
        QCOMPARE(events.size(), 4);
        QStringList names;
        for (const CEvent &event : events) {
            names << event.getString(CEvent::AK_FileName);
            QCOMPARE(event.getUInt(CEvent::AK_EventOrigin), uint(CEvent::EO_Log));
            QCOMPARE(event.getByteArray(CEvent::AK_LogPosition), QByteArray("4"));
            for (int key : event.keys())
                QVERIFY2(key < CEvent::AK_LocalBegin || key == CEvent::AK_EventOrigin || key == CEvent::AK_LogPosition,
                         qPrintable(QString::number(key)));
        }
        QCOMPARE(names, QStringList({ "folder1", "folder2", "folder3", "folder4" }));
    }

    // The fifth insert fails: nothing of the message stays, its row and file
    // wait, and the next run applies it whole.
    void failedInsertRollsTheMessageBack()
    {
        QByteArray stream;
        for (int i = 1; i <= 6; ++i)
            stream += directoryEvent(f.m_SpaceID, i).toServerBinary();
        QVERIFY(receive(MessageA, message(stream)));
        QVERIFY(dbtest::exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON tbl_eventin "
                                            "WHEN (SELECT COUNT(*) FROM tbl_eventin) >= 4 "
                                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
        CTransferInTask task(f.m_SpaceID);
        {
            CAssertSpy failedStatement;
            QCOMPARE(f.runTask(&task), CTransferInTask::RetryDelay);
        }
        QVERIFY(storedEvents().isEmpty());
        QCOMPARE(rows(), QStringList({ QString::fromLatin1(MessageA) }));
        QVERIFY(QFileInfo::exists(downloadFile(MessageA)));
        QCOMPARE(m_Tasks.count(CTask::TT_Synchronizer), 0);
        QVERIFY(dbtest::exec(QStringLiteral("DROP TRIGGER refuse")));
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(storedEvents().size(), 6);
        QVERIFY(rows().isEmpty());
    }

    // Each undecryptable message is noted; the Space is announced changed
    // once, and the next readable message clears the mark.
    void decryptionErrors()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QVERIFY2(setUpDavSpace(), qPrintable(m_Dav.errorText()));
        QByteArray otherKeyMessage;
        QVERIFY(CSAESWrapper::encryptWithKey(directoryEvent(f.m_SpaceID, 1).toServerBinary(), otherKeyMessage, 1,
                                             QByteArray(32, 'z')));
        QVERIFY(receive(MessageA, MessageFormat::currentVersionBytes() + otherKeyMessage));
        QVERIFY(receive(MessageC, message(directoryEvent(f.m_SpaceID, 2).toServerBinary())));
        CTransferInTask task(f.m_SpaceID);
        // Kept, and the message after it waits: log order holds.
        QVERIFY(f.runTask(&task) > 0);
        QCOMPARE(rows(), (QStringList { QString::fromLatin1(MessageA), QString::fromLatin1(MessageC) }));
        QVERIFY(QFileInfo::exists(downloadFile(MessageA)));
        QVERIFY(storedEvents().isEmpty());
        QCOMPARE(f.space(f.m_SpaceID)->getStatusFlags(), 0u);

        // A message that decrypts clears an earlier decryption error.
        f.space(f.m_SpaceID)->setStatusFlags(CSpace::SF_DecryptError);
        QVERIFY(dbtest::exec(QStringLiteral("DELETE FROM tbl_transferin WHERE GlobalID = X'%1'")
                                 .arg(QString::fromLatin1(MessageA.toHex()))));
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(f.space(f.m_SpaceID)->getStatusFlags(), 0u);
        QCOMPARE(storedEvents().size(), 1);
    }

    // A message the poller fetched but that cannot be read stays, and is
    // fetched again from its slot at every retry: the message its writer
    // completes later, or another client's message in its place, is
    // applied; the same unreadable bytes are passed over only after the
    // bound (three reads over ten seconds here) once a later message is
    // recorded, with the status shown.
    void unreadableMessage_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<QByteArray>("repairedAs");
        QTest::addColumn<bool>("laterMessage");
        QTest::newRow("cut, completed by its writer") << "cut" << MessageA << true;
        QTest::newRow("header-like reply, another client's message") << "header" << MessageB << true;
        QTest::newRow("other key, completed, last in the log") << "other key" << MessageA << false;
        QTest::newRow("other key, passed") << "other key" << QByteArray() << true;
        QTest::newRow("too short, passed") << "header" << QByteArray() << true;
        QTest::newRow("cut, no later message, kept") << "cut" << QByteArray() << false;
    }

    void unreadableMessage()
    {
        if (!m_Dav.isInstalled())
            QSKIP("apache2 is not installed: scripts/deps.sh installs it");
        QFETCH(QString, damage);
        QFETCH(QByteArray, repairedAs);
        QFETCH(bool, laterMessage);
        QVERIFY2(setUpDavSpace(), qPrintable(m_Dav.errorText()));
        const QByteArray sound = message(directoryEvent(f.m_SpaceID, 1).toServerBinary());
        QByteArray damaged = sound.left(sound.size() / 2);
        if (damage == QLatin1String("header"))
            damaged = "xx";
        if (damage == QLatin1String("other key")) {
            QVERIFY(CSAESWrapper::encryptWithKey(directoryEvent(f.m_SpaceID, 1).toServerBinary(), damaged, 1,
                                                 QByteArray(32, 'z')));
            damaged.prepend(MessageFormat::currentVersionBytes());
        }
        QVERIFY(seedSlot(0, MessageA, damaged));
        QVERIFY(receive(MessageA, damaged, QStringLiteral("0")));
        if (laterMessage) {
            const QByteArray later = message(directoryEvent(f.m_SpaceID, 2).toServerBinary());
            QVERIFY(seedSlot(1, MessageC, later));
            QVERIFY(receive(MessageC, later, QStringLiteral("1")));
        }
        const QString logPosition = f.space(f.m_SpaceID)->getLogPosition();
        const int decryptNoticesBefore = decryptNotices();
        CLogPollerTask::setSkipRule(3, 10000);
        CRecordingLog log;
        log.start();
        CTransferInTask task(f.m_SpaceID);
        for (int read = 0; read < 2; ++read) {
            QVERIFY(f.runTask(&task) > 0);
            QCOMPARE(rows().first(), QString::fromLatin1(MessageA));
            QVERIFY(storedEvents().isEmpty());
            f.m_Clock.advance(5000);
        }
        if (!repairedAs.isEmpty())
            QVERIFY(seedSlot(0, repairedAs, sound));
        f.m_Clock.advance(1000);
        f.runTask(&task);
        const QString status = f.space(f.m_SpaceID)->getNetworkErrorText();
        CLogPollerTask::setSkipRule(0, 0);
        QCOMPARE(f.space(f.m_SpaceID)->getLogPosition(), logPosition);
        if (!repairedAs.isEmpty()) {
            QCOMPARE(storedEvents().size(), laterMessage ? 2 : 1);
            QCOMPARE(storedEvents().first().getString(CEvent::AK_FileName), QStringLiteral("folder1"));
            QVERIFY(rows().isEmpty());
            QVERIFY(!log.contains(QStringLiteral("is skipped")));
            // The file fetched under the first id goes with the next run.
            f.runTask(&task);
            QCOMPARE(QDir(f.downloadFolder()).entryList(QDir::Files), QStringList());
        } else if (laterMessage) {
            QCOMPARE(rows(), QStringList());
            QCOMPARE(storedEvents().size(), 1);
            QCOMPARE(storedEvents().first().getString(CEvent::AK_FileName), QStringLiteral("folder2"));
            QCOMPARE(log.count(QStringLiteral("stayed unreadable over")), 1);
            QCOMPARE(status, QStringLiteral("A change of the Space could not be read and was skipped."));
            // The later message decrypts and clears the flag; the notice stays.
            QCOMPARE(decryptNotices(), decryptNoticesBefore + (damage == QLatin1String("other key") ? 1 : 0));
            QVERIFY(!QFileInfo::exists(downloadFile(MessageA)));
        } else {
            QCOMPARE(rows(), QStringList { QString::fromLatin1(MessageA) });
            QCOMPARE(CArchiveFixture::readFile(downloadFile(MessageA)), damaged);
            QVERIFY(storedEvents().isEmpty());
        }
    }

    // An event that needs a newer program keeps the message waiting.
    void eventNeedingAnUpgradeWaits()
    {
        QByteArray unknown(8, '\0');
        qToLittleEndian<quint32>(40000, unknown.data());
        QVERIFY(receive(MessageA, message(directoryEvent(f.m_SpaceID, 1).toServerBinary() + unknown)));
        CTransferInTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), CTransferInTask::RetryDelay);
        QVERIFY(storedEvents().isEmpty());
        QCOMPARE(rows().size(), 1);
        QCOMPARE(f.space(f.m_SpaceID)->getStatusFlags(), quint32(CSpace::SF_UpgradeRequired));
    }

    // Which new versions this device fetches ahead of the synchroniser.
    void downloadDecisions_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("file");
        QTest::addColumn<quint32>("fileFlags");
        QTest::addColumn<bool>("own");
        QTest::addColumn<bool>("cached");
        QTest::addColumn<bool>("queued");
        enum { NoRow, InFolder, NotInFolder };
        const int normal = CSpace::M_Normal;
        const int meta = CSpace::M_Meta;
        const int pureOffline = CSpace::M_PureMetaOfflineAvailable;
        const quint32 offline = CDBFileFlag::OfflineAvailable;
        QTest::newRow("member's new version") << normal << int(InFolder) << 0u << false << false << true;
        QTest::newRow("own version read back") << normal << int(InFolder) << 0u << true << false << false;
        QTest::newRow("already cached") << normal << int(InFolder) << 0u << false << true << false;
        QTest::newRow("no file row yet") << normal << int(NoRow) << 0u << false << false << false;
        QTest::newRow("trashed file") << normal << int(InFolder) << quint32(CDBFileFlag::Trashed) << false << false
                                      << false;
        QTest::newRow("virtual file") << normal << int(InFolder) << quint32(CDBFileFlag::Virtual) << false << false
                                      << false;
        QTest::newRow("meta, in the folder") << meta << int(InFolder) << 0u << false << false << true;
        QTest::newRow("meta, only in the cloud") << meta << int(NotInFolder) << 0u << false << false << false;
        QTest::newRow("meta, offline available") << meta << int(NotInFolder) << offline << false << false << true;
        QTest::newRow("pure meta, offline available") << pureOffline << int(NotInFolder) << offline << false << false
                                                      << true;
        QTest::newRow("pure meta, not offline") << pureOffline << int(NotInFolder) << 0u << false << false << false;
    }

    void downloadDecisions()
    {
        QFETCH(int, mode);
        QFETCH(int, file);
        QFETCH(quint32, fileFlags);
        QFETCH(bool, own);
        QFETCH(bool, cached);
        QFETCH(bool, queued);
        QVERIFY(f.space(f.m_SpaceID)->setMode(CSpace::Mode(mode)));
        m_Tasks.m_Calls.clear();
        if (file != 0)
            QVERIFY(insertFile(fileFlags, file == 1) != 0);
        // The history remembers queued downloads for the whole process.
        const QByteArray fresh = "RES" + QByteArray::number(++m_Resources).rightJustified(29, '0');
        const QByteArray resource = cached ? f.package(f.m_SpaceID, "a.txt", "cached contents") : fresh;
        QVERIFY(!resource.isEmpty());
        QVERIFY(receive(MessageA, message(versionEvent(f.m_SpaceID, resource, own).toServerBinary())));
        CTransferInTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(storedEvents().size(), 1);
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferload")), queued ? 1 : 0);
        QCOMPARE(m_Tasks.count(CTask::TT_Downloader), queued ? 1 : 0);
    }

    // The version the folder holds already is not fetched again.
    void versionInTheFolderIsNotFetched()
    {
        QVERIFY(insertFile(0, true) != 0);
        CEvent event = versionEvent(f.m_SpaceID, "RES00000000000000000000000000001", false);
        event.setByteArray(CEvent::AK_VersionGlobalID, "VERS0000000000000000000000000001");
        QVERIFY(receive(MessageA, message(event.toServerBinary())));
        CTransferInTask task(f.m_SpaceID);
        QCOMPARE(f.runTask(&task), qint64(0));
        QCOMPARE(CTransferTaskFixture::rowCount(QStringLiteral("tbl_transferload")), 0);
    }
};

ZQ_TEST_MAIN(CTransferInTaskTest)
#include "CTransferInTaskTest.moc"
