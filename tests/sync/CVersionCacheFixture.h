/*
 * Gives each version cache test its own surroundings on a real file system and a real database.
 * Sources go through file() into a src folder, copyIn() feeds them to a cache and checks the
 * digest it reports, and packageStatus() and sumOfCachedSizes() read the rows that result, so a
 * test can hold disk, table and the manager's counter against each other. A test class inherits
 * the fixture and calls setUp() before and tearDown() after each test; the other members rely on
 * what setUp() made.
 */
#pragma once

// The version cache tests' fixture: a test database, a Space and an archive
// manager over a temporary folder, with helpers that write versions in and
// read packages and rows back.

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSharedPointer>
#include <QTemporaryDir>
#include <QtTest>
#include <random>

#include "../core/CFakeCoreServices.h"
#include "../db/CDBTestDatabase.h"
#include "core/CSpace.h"
#include "core/CSwitchBoard.h"
#include "cryptography/CHash.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"

namespace VersionCacheTest {

inline QByteArray encryptFor(const QString &user, const QByteArray &plain)
{
    CUserDataCrypter crypter(user);
    QByteArray out;
    crypter.encrypt(plain, out);
    return out;
}

// The same size and seed give the same bytes on every run, and such bytes do not shrink when
// deflated, so a test can reckon with their full size inside a package.
inline QByteArray randomBytes(qint64 size, unsigned seed)
{
    std::mt19937 generator(seed);
    QByteArray data(static_cast<int>(size), Qt::Uninitialized);
    for (char &c : data)
        c = static_cast<char>(generator());
    return data;
}

// A missing or unreadable file gives an empty array, just as an empty file does; where the
// difference matters, check that the file exists.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

// Takes the digest from an outside program, so that it does not depend on CHash. The output begins
// with 32 hex digits, which become 16 bytes; if the program cannot run, the result is empty and
// matches no digest.
inline QByteArray md5sum(const QString &path)
{
    QProcess process;
    process.start(QStringLiteral("md5sum"), { path });
    process.waitForFinished(60000);
    return QByteArray::fromHex(process.readAllStandardOutput().left(32));
}

inline const QByteArray EntryA = "ENTRYAAAAAAAAAAAAAAAAAAAAAAAAAA1";
inline const QByteArray EntryB = "ENTRYBBBBBBBBBBBBBBBBBBBBBBBBBB2";

// Pads the number to 27 digits, so each name has 5 + 27 = 32 characters.
inline QByteArray entryName(int i)
{
    return QByteArray("ENTRY") + QByteArray::number(i).rightJustified(27, '0');
}

// A seekable input of a known size whose reads fail, as a file on a
// damaged disk does.
class CUnreadableBuffer : public QBuffer
{
public:
    // QBuffer keeps a pointer to the array and does not own it. The base is constructed before
    // m_Data, so the buffer is set in the body, once the member exists.
    explicit CUnreadableBuffer(const QByteArray &data) : m_Data(data) { setBuffer(&m_Data); }

protected:
    qint64 readData(char *, qint64) override { return -1; }

private:
    QByteArray m_Data;
};

} // namespace VersionCacheTest

class CVersionCacheFixture
{
protected:
    CDBTestDatabase m_Database;
    QScopedPointer<CFakeCoreServices> m_Services;
    QScopedPointer<QTemporaryDir> m_Dir;
    QScopedPointer<CArchiveManager> m_Manager;
    QSharedPointer<CSpace> m_Space;

    // Inserts the row and loads the Space back from it, as stored. The key is turned into Base64
    // before it is encrypted for the user. A null pointer tells that one of the steps failed.
    QSharedPointer<CSpace> makeSpace(const QByteArray &globalID, const QByteArray &key)
    {
        CDBAPI api;
        quint32 id = 0;
        if (!api.insertSpace(id, 1, 5, 0, 0, QStringLiteral("Work"), VersionCacheTest::encryptFor(m_Services->m_UserName, "https://host/space"),
                             globalID, m_Dir->filePath(QStringLiteral("root")), QString(), 10,
                             VersionCacheTest::encryptFor(m_Services->m_UserName, key.toBase64()), 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return {};
        QSharedPointer<CSpace> space(new CSpace(id));
        CDBQuery row = api.getSpace(id);
        if (!row.isActive() || !row.next() || !space->loadFromRow(row))
            return {};
        return space;
    }

    QString file(const QString &name, const QByteArray &data)
    {
        const QString path = m_Dir->filePath(QStringLiteral("src/") + name);
        VersionCacheTest::writeFile(path, data);
        return path;
    }

    QString spaceDir() const
    {
        return m_Manager->getArchivePath().toString() + QStringLiteral("/") + QString::fromLatin1(m_Space->getGlobalID()).toUpper();
    }

    QString logPath() const { return spaceDir() + QStringLiteral("/package-log"); }

    // Returns -1 when the table has no row for the id, which is the normal state of a package
    // still being filled. The id is stored as a blob, hence the hex literal.
    static int packageStatus(const QByteArray &id)
    {
        const QVariant v = dbtest::scalar(QStringLiteral("SELECT Status FROM tbl_package WHERE ResourceID = X'%1'")
                                              .arg(QString::fromLatin1(id.toHex())));
        return v.isValid() ? v.toInt() : -1;
    }

    // SUM over no rows is NULL, which IFNULL turns into 0. Rows with status 8 do not count.
    qint64 sumOfCachedSizes() const
    {
        return dbtest::scalar(QStringLiteral("SELECT IFNULL(SUM(Size), 0) FROM tbl_package WHERE Status != 8")).toLongLong();
    }

    bool copyIn(CVersionCache &cache, const QByteArray &data, const QByteArray &entry, QByteArray *resource = nullptr)
    {
        QByteArray id, md5;
        const bool ok = cache.copyIn(m_Manager.data(), CPath(file(QString::fromLatin1(entry), data)), entry, &id, &md5);
        if (resource)
            *resource = id;
        return ok && md5 == CHash::md5(data);
    }

    // A QVERIFY that fails here leaves this helper alone; the calling test runs on, though marked
    // as failed. The flags start at 0, so tests can watch bit 4 appear.
    void insertVersion(const QByteArray &resourceID, int n)
    {
        QVERIFY(dbtest::exec(QStringLiteral("INSERT INTO tbl_version(FileID, SpaceID, CreatorID, CreateTime, GlobalID, "
                                            "ResourceID, Flags) VALUES (1, %1, 1, 1.0, 'V%2', X'%3', 0)")
                                 .arg(m_Space->getSpaceID())
                                 .arg(n)
                                 .arg(QString::fromLatin1(resourceID.toHex()))));
    }

    // The order matters: makeSpace() needs the services' user name and the folder's path. The
    // manager's counter starts at 0, so later values are the sizes of the test's own packages.
    bool setUp()
    {
        if (!m_Database.create())
            return false;
        m_Services.reset(new CFakeCoreServices);
        CSwitchBoard::instance();
        m_Dir.reset(new QTemporaryDir);
        m_Manager.reset(new CArchiveManager(CPath(m_Dir->filePath(QStringLiteral("versionCache")))));
        m_Manager->setCacheSize(0);
        m_Space = makeSpace("GLOBAL000000000000000000000001", QByteArray(32, 'k'));
        return !m_Space.isNull();
    }

    // Goes backwards through setUp(). Caches hold plain pointers to the Space and the manager, so
    // they must be gone before this runs.
    void tearDown()
    {
        m_Space.reset();
        m_Manager.reset();
        m_Dir.reset();
        m_Services.reset();
    }
};
