/*
 * Declares a single object, reached through sSwitchBoard(), whose signals carry plain values and
 * copies of database records. A sender emits here without knowing its receivers, and the
 * constructor registers the argument types so that emissions can be queued to another thread.
 */
#pragma once

#include <QByteArray>
#include <QNetworkProxy>
#include <QObject>
#include <QString>

#include "RegServerCom/CInviteMember.h"
#include "core/CNetworkState.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CSingleton.h"
#include "sync/FileDelayType.h"

// The signal hub between core and GUI. Core objects connect their signals to
// the same-named signals here (queued across threads); the GUI connects to
// these. No slots, no logic: the signals and the registration of the value
// types that travel in them.
class CSwitchBoard : public QObject, public CSingleton<CSwitchBoard>
{
    Q_OBJECT

public:
    // Calls registerMetaTypes(), so the types are known as soon as the hub exists.
    CSwitchBoard();
    ~CSwitchBoard() override;

    // Registers every value type of the hub's signals; safe to call repeatedly.
    static void registerMetaTypes();

signals:
    // The signals have no body here; Qt's moc generates it. A signal with a new argument type also
    // needs that type in registerMetaTypes(), otherwise Qt drops its queued deliveries with a
    // warning at run time.
    void doShowMessage(quint32 type, QString msg, quint32 spaceID, quint32 intervall);
    void doSelfKickedByUser(quint32 spaceID, QString userName, QString spaceName);
    void doUserAdded(quint32 spaceID, quint32 userID);
    void doUserModified(quint32 userSpaceID, quint32 userID);
    void doProfileChanged();
    void doUserRemoved(quint32 spaceID, quint32 userID);
    void doShowLeaveMessage(quint32, QString, QString);
    void doSpaceAdded(quint32);
    void doSpaceModified(quint32);
    void doSpaceDeletedOnServer(quint32 space_id);
    void doSpaceDeleted(quint32 spaceID);
    void doSpacesNotFound();
    void doAddressAdded(quint32);
    void doAddressUpdated(quint32);
    void doRegistrationStatusChanged();
    void doUpdateAvailableChanged();
    void doClientVersionExpired();
    void doUserDeactivated();
    void doUserReactivated();
    void doRefreshBanners();
    void doNoNewInvitation();
    void doGotNewInvitation(bool newInvitation);
    void doGotDeclination(QString, QString);
    void doRegEmailChanged(QString);
    void doSendNotificationResult(qint32, QString);
    void doSpaceTrafficOrUsageNearMaximum(quint32 spaceID, quint64 dtrafl, quint64 dtrafu, quint64 ddiscl,
                                          quint64 ddiscu);
    void doVersionCacheCleanupProgress(qint64 freed_so_far, qint64 amount_to_free);
    void doJunkInCacheChanged(bool in_progress);
    // The record is passed by value, and a queued delivery copies it, so a receiver on another
    // thread does not depend on the sender's object.
    void fileEntryChanged(CDBFile entry);
    void versionEntryChanged(CDBVersion entry);
    // The enum is written with its namespace because moc records the type as spelled, and the
    // registered name must match that spelling.
    void fileDelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                     ZQ::FileDelayType delayType);
    void fileUndelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                       ZQ::FileDelayType delayType);
    // Names no file: a receiver has only the space and the delay type to decide which entries are
    // meant.
    void fileAllUndelayed(quint32 spaceID, ZQ::FileDelayType delayType);
    // This signal and the next two identify an event by its group and its number together; the one
    // for the finished group carries the group's ID alone.
    void doGuiEventProcessingStarted(QByteArray eventGroupGlobalID, quint32 guiEventID, QString displayInfo);
    void doGuiEventProcessingFinished(QByteArray eventGroupGlobalID, quint32 guiEventID, bool result);
    void doGuiEventProcessingWaitForDownload(QByteArray eventGroupGlobalID, quint32 guiEventID);
    void doGuiEventGroupProcessingFinished(QByteArray eventGroupGlobalID);
    void doProgressChanged();
    void doHistoryMessageChanged(quint32 message_id);
    void doHistoryMessageAdded(quint32 message_id);
    void doHistoryMessageDeleted(quint32 message_id);
    void doHistoryEventCountChanged(int upload, int download);
    void doHistoryRecordChanged(quint32 history_id);
    void doProxyAuthenticationRequired(QNetworkProxy proxy, QString realm);
    void doSyncNowDone();
    // The enums of this signal and the next are nested in CNetworkState, whose own
    // registerMetaTypes() is called by the hub's.
    void doSyncStateChanged(CNetworkState::ESyncState);
    void doRegserverStateChanged(CNetworkState::ENetworkState);
    void doInviteUserSearchDone(QString, QString, CInviteMemberList);
    void appDataErrorsChanged();
    void diskFreeSpaceWarningsChanged();
    void doRegistrationChanged();
    void newNotifications();
};

CSwitchBoard *sSwitchBoard();
