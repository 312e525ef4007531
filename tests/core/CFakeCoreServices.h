#pragma once

#include <QMap>
#include <QMutex>
#include <QStringList>
#include <atomic>

#include "core/CTaskCoordinator.h"
#include "core/ICoreRegServer.h"
#include "core/ICoreSpaces.h"

// Recording doubles of the Space manager, its Spaces and the
// registration-server client.
class CFakeSpace : public ICoreSpace
{
public:
    CFakeSpace(quint32 id, const QString &name)
        : m_ID(id)
        , m_Name(name)
    {
    }

    quint32 getSpaceID() const override { return m_ID; }
    QString getName() const override { return m_Name; }
    CTaskCoordinator *getTaskCoordinator() override { return &m_Coordinator; }
    bool changeStatusFlagsLocked(quint32 flags, bool on) override
    {
        QMutexLocker locker(&m_Mutex);
        const quint32 old = m_Status;
        m_Status = on ? (m_Status | flags) : (m_Status & ~flags);
        return old != m_Status;
    }
    void setStatusFlags(quint32 flags) override
    {
        changeStatusFlagsLocked(flags, true);
        record(QStringLiteral("set %1").arg(flags, 0, 16));
    }
    void clearStatusFlags(quint32 flags) override
    {
        changeStatusFlagsLocked(flags, false);
        record(QStringLiteral("clear %1").arg(flags, 0, 16));
    }
    void updateArchiveTasks() override { record(QStringLiteral("updateArchiveTasks")); }
    void triggerUnPurgeSpace() override { record(QStringLiteral("triggerUnPurgeSpace")); }
    void emitSpaceModified() override { record(QStringLiteral("modified")); }
    bool isStatusGateOpen() override { return true; }

    quint32 status() const
    {
        QMutexLocker locker(&m_Mutex);
        return m_Status;
    }
    QStringList takeCalls()
    {
        QMutexLocker locker(&m_Mutex);
        QStringList calls = m_Calls;
        m_Calls.clear();
        return calls;
    }

    CFSVolumeInfo m_Volume;

private:
    void record(const QString &call)
    {
        QMutexLocker locker(&m_Mutex);
        m_Calls << call;
    }

    const quint32 m_ID;
    const QString m_Name;
    CTaskCoordinator m_Coordinator;
    mutable QMutex m_Mutex;
    quint32 m_Status = 0;
    QStringList m_Calls;
};

class CFakeSpaces : public ICoreSpaces
{
public:
    QSharedPointer<ICoreSpace> getSpace(quint32 spaceId) override { return m_Spaces.value(spaceId); }
    QList<quint32> getSpaceIDs() override { return m_Spaces.keys(); }
    QList<quint32> getActiveSpaceIDs() override { return m_Spaces.keys(); }
    CFSVolumeInfo getSpaceVolumeInfo(quint32 spaceId) override
    {
        QSharedPointer<CFakeSpace> space = m_Spaces.value(spaceId);
        return space ? space->m_Volume : CFSVolumeInfo();
    }
    bool validateFolder(const QString &path, QString *errorText) override
    {
        if (m_Refused.contains(path)) {
            *errorText = QStringLiteral("refused");
            return false;
        }
        return true;
    }

    QSharedPointer<CFakeSpace> add(quint32 id, const QString &name)
    {
        QSharedPointer<CFakeSpace> space(new CFakeSpace(id, name));
        m_Spaces.insert(id, space);
        return space;
    }

    QMap<quint32, QSharedPointer<CFakeSpace>> m_Spaces;
    QStringList m_Refused;
};

class CFakeRegServer : public ICoreRegServer
{
public:
    bool isUserDisabled() const override { return m_UserDisabled.load(); }
    bool isStarted() const override { return m_Started.load(); }
    void syncNow() override { ++m_SyncNowCalls; }
    QString getUserName() const override { return QStringLiteral("alice"); }
    quint32 getRegistrationID() const override { return m_RegistrationID; }
    int pingRegServer() override
    {
        ++m_Pings;
        return m_PingResult.load();
    }
    bool sendMessage(quint32, quint32, quint32, const QString &message, const QStringList &receivers,
                     const QString &subject) override
    {
        QMutexLocker locker(&m_Mutex);
        m_Sent << message;
        m_Receivers = receivers;
        m_Subject = subject;
        return m_SendResult.load();
    }
    CTransferUrl getUpdateProgramUrl() const override { return m_UpdateProgramUrl; }
    CTransferUrl getLogUploadUrl() const override { return m_LogUploadUrl; }
    QStringList sent()
    {
        QMutexLocker locker(&m_Mutex);
        return m_Sent;
    }

    std::atomic<bool> m_UserDisabled { false };
    std::atomic<bool> m_Started { true };
    std::atomic<int> m_SyncNowCalls { 0 };
    std::atomic<int> m_Pings { 0 };
    std::atomic<int> m_PingResult { 1 };
    std::atomic<bool> m_SendResult { true };
    QMutex m_Mutex;
    QStringList m_Sent;
    QStringList m_Receivers;
    QString m_Subject;
    quint32 m_RegistrationID = 1;
    CTransferUrl m_UpdateProgramUrl;
    CTransferUrl m_LogUploadUrl;
};
