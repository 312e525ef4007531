/*
 * Lets history code run in a test against fixed in-memory answers. One services object registers
 * itself under three interfaces when it is built, hands out test Spaces from a map and returns its
 * public fields as login and creator data, so a test steers the outcome by changing those fields.
 * Create it before the code under test asks for one of these interfaces, keep it alive until that
 * code is done, and use one instance at a time, because destruction clears the registrations.
 */
#pragma once

#include <QMap>
#include <QSharedPointer>
#include <QStringList>

#include "core/CHistory.h"
#include "core/CTaskCoordinator.h"
#include "core/ICoreRegServer.h"
#include "core/ICoreSpaces.h"
#include "events/IEventCreatorSource.h"
#include "misc/CClock.h"

// Doubles of the Space manager, the current login and the event creator
// source for the history tests; install() puts them in place and the
// destructor removes them.
class CHistoryTestSpace : public ICoreSpace
{
public:
    CHistoryTestSpace(quint32 id, const QString &name)
        : m_ID(id)
        , m_Name(name)
    {
    }
    quint32 getSpaceID() const override { return m_ID; }
    QString getName() const override { return m_Name; }
    CTaskCoordinator *getTaskCoordinator() override { return &m_Coordinator; }
    bool changeStatusFlagsLocked(quint32, bool) override { return false; }
    void setStatusFlags(quint32) override {}
    void clearStatusFlags(quint32) override {}
    void updateArchiveTasks() override {}
    void triggerUnPurgeSpace() override {}
    void emitSpaceModified() override {}
    // The 80-second gate of the Space, on the injectable clock.
    bool isStatusGateOpen() override
    {
        const qint64 now = CClock::nowMSecsSinceEpoch();
        // A zero m_GateTime means the gate has not opened yet, so the first call passes. After
        // opening at 1000000, a call at 1079999 is refused (79999 ms) and one at 1080000 passes. A
        // refused call leaves m_GateTime alone, so repeated asking does not extend the wait.
        if (m_GateTime != 0 && now - m_GateTime < 80000)
            return false;
        m_GateTime = now;
        return true;
    }

private:
    quint32 m_ID;
    QString m_Name;
    CTaskCoordinator m_Coordinator;
    qint64 m_GateTime = 0;
};

class CHistoryTestServices : public ICoreSpaces, public ICoreRegServer, public IEventCreatorSource
{
public:
    CHistoryTestServices()
    {
        ICoreSpaces::install(this);
        ICoreRegServer::install(this);
        setEventCreatorSource(this);
    }
    ~CHistoryTestServices() override
    {
        setEventCreatorSource(nullptr);
        ICoreRegServer::install(nullptr);
        ICoreSpaces::install(nullptr);
    }

    void addSpace(quint32 id, const QString &name)
    {
        // Adding an ID twice replaces the map entry, while a Space already handed out lives on
        // through its shared pointer. For an ID that was not added, getSpace() returns a null
        // pointer.
        m_Spaces.insert(id, QSharedPointer<ICoreSpace>(new CHistoryTestSpace(id, name)));
    }

    // ICoreSpaces
    QSharedPointer<ICoreSpace> getSpace(quint32 spaceId) override { return m_Spaces.value(spaceId); }
    QList<quint32> getSpaceIDs() override { return m_Spaces.keys(); }
    QList<quint32> getActiveSpaceIDs() override { return m_Spaces.keys(); }
    CFSVolumeInfo getSpaceVolumeInfo(quint32) override { return CFSVolumeInfo(); }
    bool validateFolder(const QString &, QString *) override { return true; }

    // ICoreRegServer
    bool isUserDisabled() const override { return false; }
    bool isStarted() const override { return true; }
    void syncNow() override {}
    QString getUserName() const override { return m_UserName; }
    quint32 getRegistrationID() const override { return m_RegistrationID; }
    int pingRegServer() override { return NoConnection; }
    bool sendMessage(quint32, quint32, quint32, const QString &, const QStringList &, const QString &) override
    {
        return false;
    }
    CTransferUrl getUpdateProgramUrl() const override { return CTransferUrl(); }
    CTransferUrl getLogUploadUrl() const override { return CTransferUrl(); }

    // IEventCreatorSource: events made with setCreator carry m_CreatorDevice
    // and m_CreatorName; the local device is m_LocalDevice.
    QString getLocalDeviceGlobalID(quint32) const override { return m_LocalDevice; }
    QString getDeviceOwnerName(quint32, const QString &, bool &ok) const override
    {
        // The lookup succeeds for whatever Space and device are asked for, so the name depends on
        // m_CreatorName alone.
        ok = true;
        return m_CreatorName;
    }

    QMap<quint32, QSharedPointer<ICoreSpace>> m_Spaces;
    quint32 m_RegistrationID = 1;
    QString m_UserName = QStringLiteral("alice");
    QString m_LocalDevice = QStringLiteral("DEVICE-LOCAL");
    QString m_CreatorName = QStringLiteral("alice");
};
