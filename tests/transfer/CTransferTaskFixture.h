#pragma once

#include "../sync/CArchiveFixture.h"
#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNetworkState.h"
#include "misc/CManualClock.h"

// A Space of registration 1 whose server is a test server, started, with
// transfers enabled and the network online, on a manual clock. Tasks run
// one pass on the test's thread; their next request comes back as a delay
// (0 for "as soon as possible", -1 for none).
class CTransferTaskFixture : public CArchiveFixture
{
public:
    static constexpr const char *DepotID = "DEPOT000000000000000000000000001";

    CManualClock m_Clock { 1700000000000 };
    quint32 m_SpaceID = 0;
    // In place of the Space's own tasks, which would run on the queues.
    CRecordingScheduler m_Scheduler;

    bool setUp(const QString &spaceUrl, int phase = CSpace::P_ACTIVE, int logPageSize = 10)
    {
        if (!CArchiveFixture::setUp())
            return false;
        CClock::install(&m_Clock);
        CDBAPI api;
        const QString user = m_Services->m_UserName;
        if (!api.insertSpace(m_SpaceID, 1, phase, 0, CSpace::M_Normal, QStringLiteral("Work"),
                             encryptFor(user, spaceUrl.toUtf8()), "SPACE0000000000000000000000000001",
                             m_Dir->filePath(QStringLiteral("root")), QString(), 10,
                             encryptFor(user, QByteArray(32, 'k').toBase64()), 1, 0, QByteArray(DepotID), logPageSize,
                             QDateTime::fromMSecsSinceEpoch(1000), 0))
            return false;
        QSharedPointer<CSpace> s = space(m_SpaceID);
        if (!s)
            return false;
        s->setTaskScheduler(&m_Scheduler);
        s->setStarted(true);
        if (!s->setTransferEnabled(true))
            return false;
        sNetworkState()->setSyncState(CNetworkState::eSyncOnline);
        return true;
    }

    // The Space's upload and download folders outlive the database of a
    // test: they are emptied with it.
    QString uploadFolder() { return folderOf(space(m_SpaceID)->getTransferOutPath(QString(32, QLatin1Char('X')))); }
    QString downloadFolder() { return folderOf(space(m_SpaceID)->getTransferInPath(QString(32, QLatin1Char('X')))); }

    void tearDown()
    {
        if (m_Spaces && m_SpaceID != 0 && space(m_SpaceID)) {
            QDir(uploadFolder()).removeRecursively();
            QDir(downloadFolder()).removeRecursively();
        }
        m_SpaceID = 0;
        CArchiveFixture::tearDown();
        CClock::install(nullptr);
    }

    qint64 runTask(CTask *task)
    {
        task->prepare();
        const CTaskInfo next = runOnce(task);
        if (next.isNull())
            return -1;
        return next.getExecTime() == 0 ? 0 : next.getExecTime() - m_Clock.msecsSinceEpoch();
    }

    static int rowCount(const QString &table)
    {
        return dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
    }

private:
    static QString folderOf(const CPath &file) { return QFileInfo(file.toString()).absolutePath(); }
};
