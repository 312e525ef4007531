#pragma once

#include <QMap>
#include <QMutex>
#include <QSharedPointer>
#include <QStringList>
#include <atomic>
#include <functional>

#include "RegServerCom/CRegServerMessage.h"
#include "core/CSpaceTaskScheduler.h"
#include "core/CTaskCoordinator.h"
#include "core/ICoreRegServer.h"
#include "core/ICoreSpaces.h"
#include "events/IEventCreatorSource.h"
#include "misc/CClock.h"

// Recording doubles of the Space manager, its Spaces, a Space's tasks, the
// registration-server client and the event creator source. A test installs
// the parts it needs, or all of them at once with CFakeCoreServices.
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
    bool triggerUnPurgeSpace(bool) override
    {
        record(QStringLiteral("triggerUnPurgeSpace"));
        return true;
    }
    void emitSpaceModified() override { record(QStringLiteral("modified")); }
    // The Space's 80-second gate, on the injectable clock.
    bool isStatusGateOpen() override
    {
        QMutexLocker locker(&m_Mutex);
        const qint64 now = CClock::nowMSecsSinceEpoch();
        if (m_GateTime != 0 && now - m_GateTime < 80000)
            return false;
        m_GateTime = now;
        return true;
    }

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
    qint64 m_GateTime = 0;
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
    QString getUserName() const override { return m_UserName; }
    quint32 getRegistrationID() const override { return m_RegistrationID; }
    int getLoginState() const override { return m_LoginState.load(); }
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
    CTransferUrl getPingUrl() const override { return m_PingUrl; }
    QString getRegServerName() const override { return QStringLiteral("KorvalinkMaster"); }
    QString getCurrentUserEmail() const override { return QStringLiteral("alice@example.org"); }
    QString getDisplayName() const override { return getUserName(); }
    QString getDeviceName() const override { return QStringLiteral("alice-laptop"); }
    // Records every member message job; stored only when m_QueueResult is
    // set (by default, as without a client, nothing is stored).
    bool addInvitationJob(const QSharedPointer<CRegServerMessage> &job) override
    {
        QMutexLocker locker(&m_Mutex);
        m_QueuedJobs.append(job);
        return m_QueueResult.load();
    }
    // Records each question ("<server> <device id>"); answers the entry of
    // m_DeviceKeyAnswers for it, else m_DeviceKeyAnswer (by default: held).
    DeviceKey queryDeviceKey(const QString &regServerName, quint32 deviceID) override
    {
        if (m_OnDeviceKeyQuery)
            m_OnDeviceKeyQuery();
        QMutexLocker locker(&m_Mutex);
        const QString question = QStringLiteral("%1 %2").arg(regServerName).arg(deviceID);
        m_DeviceKeyQueries << question;
        return DeviceKey(m_DeviceKeyAnswers.value(question, m_DeviceKeyAnswer.load()));
    }
    // Records each address; answers the owners m_EmailOwners lists for it
    // (letter case ignored), or no answer while m_EmailLookupAnswered is off.
    bool lookupEmailOwners(const QString &email, QList<QPair<QString, QString>> &owners) override
    {
        QMutexLocker locker(&m_Mutex);
        m_EmailLookups << email;
        owners = m_EmailOwners.value(email.toLower());
        return m_EmailLookupAnswered.load();
    }
    QStringList sent()
    {
        QMutexLocker locker(&m_Mutex);
        return m_Sent;
    }

    std::atomic<bool> m_UserDisabled { false };
    std::atomic<int> m_LoginState { LS_LoggedIn };
    std::atomic<bool> m_Started { true };
    std::atomic<int> m_SyncNowCalls { 0 };
    std::atomic<int> m_Pings { 0 };
    std::atomic<int> m_PingResult { 1 };
    std::atomic<bool> m_SendResult { true };
    std::atomic<bool> m_QueueResult { false };
    std::atomic<int> m_DeviceKeyAnswer { DK_Held };
    std::function<void()> m_OnDeviceKeyQuery;
    QStringList m_DeviceKeyQueries;
    QMap<QString, int> m_DeviceKeyAnswers;
    std::atomic<bool> m_EmailLookupAnswered { true };
    QMap<QString, QList<QPair<QString, QString>>> m_EmailOwners;
    QStringList m_EmailLookups;
    QMutex m_Mutex;
    QList<QSharedPointer<CRegServerMessage>> m_QueuedJobs;
    QStringList m_Sent;
    QStringList m_Receivers;
    QString m_Subject;
    quint32 m_RegistrationID = 1;
    QString m_UserName = QStringLiteral("alice");
    CTransferUrl m_UpdateProgramUrl;
    CTransferUrl m_LogUploadUrl;
    CTransferUrl m_PingUrl;
};

// Events made with setCreator carry m_CreatorName as their creator; the
// local device of every Space is m_LocalDevice.
class CFakeEventCreatorSource : public IEventCreatorSource
{
public:
    QString getLocalDeviceGlobalID(quint32) const override { return m_LocalDevice; }
    QString getDeviceOwnerName(quint32, const QString &, bool &ok) const override
    {
        ok = true;
        return m_CreatorName;
    }

    QString m_LocalDevice = QStringLiteral("DEVICE-LOCAL");
    QString m_CreatorName = QStringLiteral("alice");
};

// All three doubles, installed for the object's lifetime. A real Space
// manager created afterwards installs itself over the Spaces double.
class CFakeCoreServices : public CFakeSpaces, public CFakeRegServer, public CFakeEventCreatorSource
{
public:
    CFakeCoreServices()
    {
        ICoreSpaces::install(this);
        ICoreRegServer::install(this);
        setEventCreatorSource(this);
    }
    ~CFakeCoreServices() override
    {
        setEventCreatorSource(nullptr);
        ICoreRegServer::install(nullptr);
        ICoreSpaces::install(nullptr);
    }
    CFakeCoreServices(const CFakeCoreServices &) = delete;
    CFakeCoreServices &operator=(const CFakeCoreServices &) = delete;
};

// Records what a Space asks of its tasks: "asap" (arg 1 for high priority),
// "delay" (arg the delay in ms) or "cancel".
class CRecordingScheduler : public CSpaceTaskScheduler
{
public:
    struct Call {
        QString what;
        quint32 bit;
        qint64 arg;
    };
    QList<Call> m_Calls;

    void scheduleAsap(quint32 taskBit, bool highPriority) override
    {
        m_Calls.append({ QStringLiteral("asap"), taskBit, highPriority ? 1 : 0 });
    }
    void schedule(quint32 taskBit, qint64 delay) override { m_Calls.append({ QStringLiteral("delay"), taskBit, delay }); }
    void unschedule(quint32 taskBit) override { m_Calls.append({ QStringLiteral("cancel"), taskBit, 0 }); }

    // How often the task was scheduled, cancellations not counted.
    int count(quint32 bit) const
    {
        int n = 0;
        for (const Call &call : m_Calls)
            n += call.bit == bit && call.what != QLatin1String("cancel") ? 1 : 0;
        return n;
    }
    // "what bit" per call, the bit in hexadecimal.
    QStringList texts() const
    {
        QStringList result;
        for (const Call &call : m_Calls)
            result << QStringLiteral("%1 %2").arg(call.what).arg(call.bit, 0, 16);
        return result;
    }
};
