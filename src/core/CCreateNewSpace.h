#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QString>

#include "core/CSpace.h"
#include "core/CSpaceAccessData.h"
#include "core/CUserProfile.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

class CInvitation;
class CInvitationMessage;

// What the user chose when entering a Space from the invitation dialog.
class CSpaceEntryOptions
{
public:
    // The Space to restore; unused when joining.
    quint32 spaceID = 0;
    // Empty: the default place in the Spaces folder.
    CPath spaceRoot;
    CSpace::JoinMode joinMode = CSpace::JM_DownloadCurrentVersions;
    CSpace::Mode mode = CSpace::M_Normal;
};

// Turns the description of a Space into a local Space: the Space row, the
// creator and local members, the Space folder with its decoration, and the
// hand-over to the Space registry and the phase task. Built on the stack
// for one call; a call that returns false leaves its reason in
// getErrorMessage. Names that come from invitations and backups become
// folders only as one valid name component inside the chosen parent.
class CCreateNewSpace : public QObject, public CKernel
{
    Q_OBJECT

public:
    CCreateNewSpace();

    QString getErrorMessage() const { return m_ErrorMessage; }

    // isNew: created here (P_ACTIVE, or P_ACTIVE_IMPORT_SPACE_FROM_FS with
    // fromExistingFolder); otherwise joined (P_INIT_JOIN).
    bool createNewSpace(const CSpaceAccessData &data, const CUserProfile &profile, bool isNew,
                        bool fromExistingFolder, bool ownInvitationRegisteredDevices,
                        bool ownInvitationFutureDevices, const CPath &backupSpaceRoot, bool moveFromBackupSpaceRoot,
                        quint32 &spaceID);
    bool acceptInvitation(const CUserProfile &profile, CPath backupSpaceRoot, bool moveFromBackupSpaceRoot,
                          const QSharedPointer<CInvitation> &invitation, const CSpaceEntryOptions &options);
    // A Space of an account backup, as an archived Space without a folder.
    bool createArchiveSpace(const CSpaceAccessData &data);
    bool restoreSpace(bool deleteSpaceFolder, const CPath &backupSpaceRoot, bool moveFromBackupSpaceRoot,
                      const CSpaceEntryOptions &options);
    // The folder and the database of a new or joined Space.
    bool initializeSpace(bool fromExistingFolder, bool addLocalUser, quint32 rights,
                         const QSharedPointer<CSpace> &space);
    bool createSpaceParentFolder();
    bool setFolderDecoration(const CPath &folder, int kind, bool createShortcut);

    // Member invitations of a Space.
    void sendOwnInvitation(quint32 spaceID, bool registeredDevices, bool futureDevices);
    bool prepareInvitation(const QSharedPointer<CInvitationMessage> &invMsg);
    // The registration server's code (0 when sent).
    int sendInvitation(const QSharedPointer<CInvitationMessage> &invMsg);
    // An invitation given up after its last refusal: its history event is
    // aborted and the member it made, while still invited, leaves the Space.
    void abandonInvitation(const CInvitationMessage &invMsg);
    // The text of a failed invitation by the server's status code.
    static QString invitationErrorText(int status, int foundUsers, const QString &displayName);

    // A free root for the Space beside its current one: its display name,
    // then "<name>-2", "<name>-3"... while that is a non-empty folder. The
    // name is shortened where the suffix would carry the root past the
    // longest root a member may have; the caller checks the result.
    static CPath getUniqueSpaceRoot(const CSpace &space);
    // name + suffix, with name cut short so that the folder's path below
    // parent fits the Space root limit (as it is when no cut helps).
    static QString fittingFolderName(const CPath &parent, const QString &name, const QString &suffix);
    static bool isNonEmptyFolder(const CPath &folder);
    // Lets the registry load a Space again after its rows were made anew,
    // started and with its tasks evaluated.
    static QSharedPointer<CSpace> reloadSpace(quint32 spaceID);

signals:
    void doSpaceAdded(quint32);
    void doShowMessage(quint32 type, QString msg, quint32 spaceID, quint32 intervall);

private:
    // The member an invitation made leaves the Space while still invited.
    void withdrawInvitedMember(quint32 spaceID, quint32 userID);
    // A queued invitation that did not reach the registration server shows
    // as waiting in the Activity view, with the reason, until it ends.
    void showInvitationWaiting(const CInvitationMessage &invMsg, int status, const QString &spaceName);
    void endInvitationWaiting(const CInvitationMessage &invMsg);
    bool createSpaceFolder(const CPath &folder, bool fromExistingFolder, int mode);
    bool setDatabaseError();
    bool fail(const QString &text);
    // A name from outside that is to become a folder: one valid component.
    bool checkFolderName(const QString &name);
    // The core's own check of a Space root (CPathValidator::validateSpaceRoot).
    bool checkSpaceRoot(const CPath &root, quint32 excludeSpaceID);
    bool encryptAccess(const CSpaceAccessData &data, QByteArray &url, QByteArray &key);
    bool insertSpaceRow(const CSpaceAccessData &data, quint32 phase, quint32 options, const CPath &root,
                        const CPath &backupSpaceRoot, quint32 &spaceID);

    QString m_ErrorMessage;
};
