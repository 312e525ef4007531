#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopedPointer>
#include <QTemporaryDir>
#include <QtTest>

#include "../core/CFakeCoreServices.h"
#include "../core/CTaskTestSupport.h"
#include "../db/CDBTestDatabase.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CTask.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "sync/CArchiveManager.h"
#include "sync/CVersionCache.h"

// A temporary database with the Spaces of registration 1 in a real
// registry, and an archive manager whose archive path is "versionCache" in
// a temporary folder. Tests call setUp() in init() and tearDown() in
// cleanup(); the manager goes first, so no task of it outlives the test.
class CArchiveFixture
{
public:
    CDBTestDatabase m_Database;
    QScopedPointer<CFakeCoreServices> m_Services;
    QScopedPointer<QTemporaryDir> m_Dir;
    QScopedPointer<CArchiveManager> m_Manager;
    QScopedPointer<CSpaceManager> m_Spaces;

    bool setUp()
    {
        if (!m_Database.create())
            return false;
        m_Services.reset(new CFakeCoreServices);
        CSwitchBoard::instance();
        m_Dir.reset(new QTemporaryDir);
        m_Manager.reset(new CArchiveManager(CPath(m_Dir->filePath(QStringLiteral("versionCache")))));
        m_Manager->setCacheSize(0);
        m_Spaces.reset(new CSpaceManager);
        return true;
    }

    void tearDown()
    {
        m_Manager.reset();
        m_Spaces.reset();
        m_Dir.reset();
        m_Services.reset();
    }

    // A Space of registration 1; 0 on failure.
    quint32 insertSpace(const QByteArray &globalID, int mode = CSpace::M_Normal)
    {
        CDBAPI api;
        quint32 id = 0;
        const QString user = m_Services->m_UserName;
        if (!api.insertSpace(id, 1, CSpace::P_ACTIVE, 0, mode, QStringLiteral("Work"),
                             encryptFor(user, "https://alice:secret@host/space"), globalID,
                             m_Dir->filePath(QStringLiteral("root")), QString(), 10,
                             encryptFor(user, QByteArray(32, 'k').toBase64()), 1, 0, QByteArray(), 0,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return 0;
        return id;
    }

    QSharedPointer<CSpace> space(quint32 id) { return m_Spaces->getSpace(id, 0, __FILE__, __LINE__); }

    QString file(const QString &name, const QByteArray &data)
    {
        const QString path = m_Dir->filePath(QStringLiteral("src/") + name);
        writeFile(path, data);
        return path;
    }

    // Writes a version into the Space's current package and ends it (S_NEW).
    QByteArray package(quint32 spaceID, const QByteArray &entry, const QByteArray &data)
    {
        QByteArray resource;
        QByteArray md5;
        if (!m_Manager->copyIn(spaceID, CPath(file(QString::fromLatin1(entry), data)), entry, &resource, &md5))
            return QByteArray();
        if (!space(spaceID)->getVersionCache()->endPackage(resource, false))
            return QByteArray();
        return resource;
    }

    // Runs one pass of a task on this thread; the request it made for its
    // next run is returned and dropped.
    // Runs the task once on the calling thread, after any run of a worker.
    static CTaskInfo runOnce(CTask *task)
    {
        takeTaskFromWorkers(*task);
        task->start();
        task->performTask();
        const CTaskInfo next = task->getNextInfo();
        task->unschedule();
        task->finish();
        return next;
    }

    static QString hex(const QByteArray &id) { return QString::fromLatin1(id.toHex()); }

    static int packageStatus(const QByteArray &id)
    {
        const QVariant v = dbtest::scalar(QStringLiteral("SELECT Status FROM tbl_package WHERE ResourceID = X'%1'").arg(hex(id)));
        return v.isValid() ? v.toInt() : -1;
    }

    static qint64 packageSize(const QByteArray &id)
    {
        const QVariant v = dbtest::scalar(QStringLiteral("SELECT Size FROM tbl_package WHERE ResourceID = X'%1'").arg(hex(id)));
        return v.isValid() ? v.toLongLong() : -1;
    }

    static qint64 sumOfCachedSizes()
    {
        return dbtest::scalar(QStringLiteral("SELECT IFNULL(SUM(Size), 0) FROM tbl_package WHERE Status != 8")).toLongLong();
    }

    static QByteArray encryptFor(const QString &user, const QByteArray &plain)
    {
        CUserDataCrypter crypter(user);
        QByteArray out;
        crypter.encrypt(plain, out);
        return out;
    }

    static QByteArray readFile(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    static bool writeFile(const QString &path, const QByteArray &data)
    {
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
    }

    static QByteArray md5sum(const QString &path)
    {
        QProcess process;
        process.start(QStringLiteral("md5sum"), { path });
        process.waitForFinished(60000);
        return QByteArray::fromHex(process.readAllStandardOutput().left(32));
    }
};
