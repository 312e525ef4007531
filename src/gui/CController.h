#pragma once

#include <QObject>
#include <QSharedPointer>

#include "kernel/CKernel.h"
#include "misc/CPath.h"
#include "transfer/CTransferUrl.h"

class CServer;
class ZQSpaceWizard;

// The Space wizard's controller: it owns the wizard, keeps the request that
// the input pages hand over, and creates the Space when a summary page is
// shown: on its server first, then locally, only when the server made it.
// Every outcome reaches the pages through the wizard's setCreationResult.
class CController : public QObject, public CGuiKernel
{
    Q_OBJECT

public:
    explicit CController(QObject *parent = nullptr);
    ~CController() override;

    ZQSpaceWizard *wizard() const { return m_Wizard; }

    void showSpaceWizard();
    // Brings the page on show to the front (a second wizard was refused).
    void raiseWizard();
    void setSpaceRequest(const QString &spaceName, const CPath &location, quint32 serverID, bool inviteAllDevices,
                         int versionCount, bool inviteFutureDevices);
    void createSpaceOnServer(bool existingFolder);

    QString getSpaceName() const { return m_SpaceName; }
    CPath getSpaceLocation() const { return m_SpaceLocation; }
    // The Space's own folder, the one the creation makes or takes: the
    // name below the location.
    CPath getSpaceFolder() const;
    quint32 getServerID() const { return m_ServerID; }
    bool getInviteAllDevices() const { return m_InviteAllDevices; }
    bool getInviteFutureDevices() const { return m_InviteFutureDevices; }
    int getVersionCount() const { return m_VersionCount; }

    // True while a creation runs (it waits for the server in its own event
    // loop): the controller must not be deleted then.
    bool isCreationRunning() const { return m_CreationRunning; }
    // The outcome of the last creation, as the pages were told it.
    bool lastCreationSucceeded() const { return m_LastSuccess; }
    QString lastCreationError() const { return m_LastError; }
    // The Space the last creation made; 0 when it failed.
    quint32 createdSpaceID() const { return m_CreatedSpaceID; }
    void setCreationRunning(bool running) { m_CreationRunning = running; }

private:
    void runCreation(bool existingFolder);
    void createSpaceLocally(const CTransferUrl &createdUrl, bool existingFolder, bool inviteAllDevices,
                            bool inviteFutureDevices, const QSharedPointer<CServer> &server);
    void warnIfUrlDiffers(const CTransferUrl &createdUrl, const CServer &server);
    void setCreationResult(bool success, const QString &error);

    QString m_SpaceName;
    CPath m_SpaceLocation;
    ZQSpaceWizard *m_Wizard;
    quint32 m_ServerID = 0;
    bool m_InviteAllDevices = false;
    bool m_InviteFutureDevices = false;
    int m_VersionCount = -1;
    bool m_CreationRunning = false;
    bool m_LastSuccess = false;
    quint32 m_CreatedSpaceID = 0;
    QString m_LastError;
};
