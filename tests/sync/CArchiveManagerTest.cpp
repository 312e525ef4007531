#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../db/CDBTestDatabase.h"
#include "CTestEnvironment.h"
#include "core/CGlobal.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTaskManager.h"
#include "cryptography/CHash.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"

namespace {

QByteArray encryptFor(const QString &user, const QByteArray &plain)
{
    CUserDataCrypter crypter(user);
    QByteArray out;
    crypter.encrypt(plain, out);
    return out;
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

const QByteArray EntryA = "ENTRYAAAAAAAAAAAAAAAAAAAAAAAAAA1";

} // namespace

class CArchiveManagerTest : public QObject
{
    Q_OBJECT

    CDBTestDatabase m_Database;
    QScopedPointer<CFakeCoreServices> m_Services;
    QScopedPointer<QTemporaryDir> m_Dir;
    QScopedPointer<CArchiveManager> m_Manager;
    QScopedPointer<CSpaceManager> m_Spaces;
    quint32 m_SpaceID = 0;

    quint32 insertSpace(const QByteArray &globalID)
    {
        CDBAPI api;
        quint32 id = 0;
        const QString user = m_Services->m_UserName;
        if (!api.insertSpace(id, 1, 5, 0, 0, QStringLiteral("Work"), encryptFor(user, "https://host/space"), globalID,
                             m_Dir->filePath(QStringLiteral("root")), QString(), 10,
                             encryptFor(user, QByteArray(32, 'k').toBase64()), 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return 0;
        return id;
    }

    QString file(const QString &name, const QByteArray &data)
    {
        const QString path = m_Dir->filePath(QStringLiteral("src/") + name);
        writeFile(path, data);
        return path;
    }

private slots:
    void init()
    {
        QVERIFY(m_Database.create());
        m_Services.reset(new CFakeCoreServices);
        CSwitchBoard::instance();
        m_Dir.reset(new QTemporaryDir);
        m_Manager.reset(new CArchiveManager(CPath(m_Dir->filePath(QStringLiteral("versionCache")))));
        m_Manager->setCacheSize(0);
        m_Spaces.reset(new CSpaceManager);
        m_SpaceID = insertSpace("GLOBAL000000000000000000000001");
        QVERIFY(m_SpaceID != 0);
    }

    void cleanup()
    {
        m_Spaces.reset();
        m_Manager.reset();
        m_Dir.reset();
        m_Services.reset();
    }

    void cleanupTestCase() { sTaskManager()->stop(); }

    void managerMadeOutsideTheAccessorIsTheProcessWideOne()
    {
        QCOMPARE(sArchiveManager(), m_Manager.data());
    }

    void forwardersReachTheCacheOfTheSpace()
    {
        const QByteArray data = QByteArray("version contents ").repeated(1000);
        QByteArray resource, md5;
        QVERIFY(m_Manager->copyIn(m_SpaceID, CPath(file(QStringLiteral("a"), data)), EntryA, &resource, &md5));
        QCOMPARE(md5, CHash::md5(data));
        QVERIFY(CSpace::isValidResourceName(QString::fromLatin1(resource)));
        QVERIFY(m_Manager->exists(m_SpaceID, resource));

        const QString out = m_Dir->filePath(QStringLiteral("out"));
        qint64 size = 0;
        QVERIFY(m_Manager->copyOut(m_SpaceID, resource, EntryA, CPath(out), &md5, &size, true));
        QCOMPARE(readFile(out), data);
        QCOMPARE(size, qint64(data.size()));

        QVERIFY(m_Manager->remove(m_SpaceID, resource, true));
        QVERIFY(!m_Manager->exists(m_SpaceID, resource));
    }

    void forwardersRefuseAnUnknownSpace()
    {
        const quint32 unknown = m_SpaceID + 100;
        QByteArray resource, md5;
        QVERIFY(!m_Manager->copyIn(unknown, CPath(file(QStringLiteral("a"), "x")), EntryA, &resource, &md5));
        QVERIFY(resource.isEmpty());
        QVERIFY(!m_Manager->exists(unknown, "RESOURCE0000000000000000000001"));
        QVERIFY(!m_Manager->copyOut(unknown, "RESOURCE0000000000000000000001", EntryA,
                                    CPath(m_Dir->filePath(QStringLiteral("out"))), &md5, nullptr, true));
        QVERIFY(!m_Manager->remove(unknown, "RESOURCE0000000000000000000001", true));
        bool discard = false;
        QVERIFY(!m_Manager->copyInAndDecrypt(unknown, "RESOURCE0000000000000000000001", &discard));
        QVERIFY(!QFileInfo::exists(m_Dir->filePath(QStringLiteral("out"))));
    }
};

ZQ_TEST_MAIN(CArchiveManagerTest)
#include "CArchiveManagerTest.moc"
