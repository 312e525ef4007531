// The Space side of member invitations: queuing the user's own invitation,
// and the preparation and send hooks of a queued invitation.

#include "core/CCreateNewSpace.h"

#include <QHash>
#include <QMutex>

#include "core/CGlobal.h"
#include "core/CHistory.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "core/ICoreRegServer.h"
#include "core/RegServerStatusCodes.h"
#include "misc/CClock.h"
#include "RegServerCom/CInvitationMessage.h"
#include "threading/logging/CLogStream.h"

namespace {

// The Activity view's waiting record of each queued invitation, by the
// job's queue row. Memory is enough: the history drops delayed records when
// it starts, and the next attempt that does not get through shows it again.
QMutex g_WaitingMutex;
// The key is the job's queue row and the value its history record. 0 means no record, because a
// lookup of an absent row yields the default value. The mutex guards the map alone: each function
// here takes it just for the map access and calls the history without holding it.
QHash<quint32, quint32> g_WaitingRecords;

} // namespace

// Only queues a job; the sending happens later through the hooks below. Nothing is returned to the
// caller, so a job that cannot be queued shows up in the log alone.
void CCreateNewSpace::sendOwnInvitation(quint32 spaceID, bool registeredDevices, bool futureDevices)
{
    quint32 rights = 0;
    sSpaceManager()->getLocalUserRights(spaceID, rights);
    ICoreRegServer *regServer = ICoreRegServer::current();
    QSharedPointer<CInvitationMessage> job(new CInvitationMessage(0, spaceID));
    job->invOwnInvitation = true;
    job->invRegisteredDevices = registeredDevices;
    job->invFutureDevices = futureDevices;
    // Without a registration server the names stay empty and the job is still built, but the
    // condition below then logs the failure instead of queuing it.
    job->invUserName = regServer ? regServer->getUserName() : QString();
    job->invRegServerName = regServer ? regServer->getRegServerName() : QString();
    job->invUserRights = rights;
    if (!regServer || !regServer->addInvitationJob(job))
        ZQ_CRITICAL << "Failed to queue own invitation of space" << spaceID;
}

// The preparation itself is the registration server's work. A missing server counts as a failure
// just like a refused preparation, and both are logged with the job's main fields.
bool CCreateNewSpace::prepareInvitation(const QSharedPointer<CInvitationMessage> &invMsg)
{
    if (!invMsg) {
        ZQ_ASSERT(invMsg);
        return false;
    }
    ICoreRegServer *regServer = ICoreRegServer::current();
    if (regServer && regServer->prepareInvitation(*invMsg))
        return true;
    ZQ_CRITICAL << "Failed to prepare invitation" << invMsg->SpaceID << invMsg->invOwnInvitation
                << invMsg->invUserEMail << invMsg->invUserName;
    return false;
}

// A code with its own text wins over the number of users found: -2 with three users found gives
// "User is unknown.", while a code not listed here, with the same three users, gives the text
// about several registered users. The second argument of tr for -2001 is a disambiguation for
// translators and is not shown.
QString CCreateNewSpace::invitationErrorText(int status, int foundUsers, const QString &displayName)
{
    switch (status) {
    case -2003:
        return tr("Not authorized to invite user on a foreign Registration Servers.");
    case -2002:
        return tr("Internal error.");
    case -2001:
        return tr("Space is not active", "SPACEFOLDER.");
    case -12:
        return tr("User has no active devices.");
    case -10:
        return tr("User has not installed Korvalink 3.");
    case -8:
        return tr("Invitation email cannot be sent, the daily email quota has been exceeded.");
    case -2:
        return tr("User is unknown.");
    default:
        if (foundUsers > 1)
            return tr("Invitation failed, more than one user registered for email %1.").arg(displayName);
        return tr("Failed to send invitation to %1.").arg(displayName);
    }
}

// Makes one attempt, which ends in one of three ways. A transport failure leaves the job's member
// and history event alone and shows the job as waiting. A sent invitation completes its history
// event, and any other failure aborts it. After the last two, the member is withdrawn unless the
// server reported it as recorded.
int CCreateNewSpace::sendInvitation(const QSharedPointer<CInvitationMessage> &invMsg)
{
    if (!invMsg) {
        ZQ_ASSERT(invMsg);
        return 0;
    }
    if (invMsg->invUserName.contains(QLatin1String("::")))
        ZQ_ASSERT(!invMsg->invUserName.contains("::"));
    const quint32 spaceID = invMsg->SpaceID;
    const QString displayName = userManager()->getDisplayNameInSpace(spaceID, invMsg->invUserName);

    int status = 0;
    bool memberRecorded = false;
    ICoreRegServer *regServer = ICoreRegServer::current();
    const bool sent = regServer && regServer->sendInvitation(*invMsg, status, memberRecorded);
    // The job stays queued and is sent again: nothing is undone, and the
    // Activity view shows it waiting.
    if (!sent && CRegServerMessage::isTransportFailure(status)) {
        ZQ_WARNING << "Invitation not delivered, tried again later" << spaceID << status;
        const QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        showInvitationWaiting(*invMsg, status, space ? space->getName() : QString());
        // Leaving here skips the history and member steps below, so the next attempt finds the
        // invited member and the open history event as they were.
        return status;
    }
    // From here on the attempt has an outcome other than a transport failure, so a waiting record
    // left by an earlier attempt is closed before that outcome is reported.
    endInvitationWaiting(*invMsg);

    // Looks the Space up when there is something to announce. If the Space is gone, only the
    // notification is dropped; the history and member steps of the attempt still run. The detail
    // text is used for the failure event alone.
    auto notify = [&](CNotificationEvent::NotificationEventType type, const QString &detail) {
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        if (!space) {
            ZQ_ASSERT(!space.isNull());
            return;
        }
        CNotificationEvent event(type);
        event.setSpaceName(invMsg->invHideLocalSpaceName ? space->getOriginalName() : space->getName());
        event.setUserName(displayName);
        if (type == CNotificationEvent::NET_InvitationFailed)
            event.setDetail(detail);
        sNotificationCenter()->addEvent(event);
    };

    if (sent) {
        // An ID of 0 means that the job has no history event to close.
        if (invMsg->invHistoryID != 0)
            sHistory()->completeHistoryEvent(invMsg->invHistoryID, 0, 0, QString(), QString());
        if (!invMsg->invOwnInvitation)
            notify(CNotificationEvent::NET_InvitationSent, QString());
    } else {
        // Stays empty for the user's own invitation, which raises no notification; its history
        // event is then aborted without a text.
        QString errorText;
        if (!invMsg->invOwnInvitation) {
            errorText = invitationErrorText(status, invMsg->invFoundUsers, displayName);
            notify(CNotificationEvent::NET_InvitationFailed, errorText);
        }
        if (invMsg->invHistoryID != 0)
            sHistory()->abortHistoryEvent(invMsg->invHistoryID, errorText);
    }

    // Runs after a sent invitation as well as after a refused one: what counts is whether the
    // member was recorded, and the flag starts as false. A job that made no member carries user ID
    // 0, which the called method ignores.
    if (!memberRecorded)
        withdrawInvitedMember(spaceID, invMsg->invCreatedUserID);
    return status;
}

// Clears up in the same order as a failed attempt: waiting record, history event, member. No
// status code is at hand here, so the history gets the general failure text. The member is
// withdrawn without asking whether it was recorded, which leaves the status check in
// withdrawInvitedMember to spare someone who is no longer just invited.
void CCreateNewSpace::abandonInvitation(const CInvitationMessage &invMsg)
{
    endInvitationWaiting(invMsg);
    if (invMsg.invHistoryID != 0)
        sHistory()->abortHistoryEvent(invMsg.invHistoryID, tr("Failed to send invitation to %1.")
                                                                .arg(invMsg.getReceiver()));
    withdrawInvitedMember(invMsg.SpaceID, invMsg.invCreatedUserID);
}

// Keeps one waiting record per queued job. Repeated failures update the details of the record
// already shown, and a new one is inserted only when none is remembered or the remembered one can
// no longer be found.
void CCreateNewSpace::showInvitationWaiting(const CInvitationMessage &invMsg, int status, const QString &spaceName)
{
    QString details;
    CHistory::setDetail(details, QStringLiteral("Error"),
                        status == RegServerStatusCodes::eNoAnswer
                            ? tr("The registration server did not answer; the invitation is sent again later.")
                            : tr("The answer of the registration server could not be used (%1); the invitation is "
                                 "sent again later.")
                                  .arg(status));
    quint32 recordID = 0;
    {
        QMutexLocker locker(&g_WaitingMutex);
        recordID = g_WaitingRecords.value(invMsg.getRowID());
    }
    // The remembered number may outlive its record, so the record returned must carry the same ID
    // before it is updated. On a mismatch the code goes on to insert a new one.
    if (recordID != 0 && sHistory()->getRecord(recordID)->getHistoryID() == recordID) {
        sHistory()->updateHistoryEventDetails(recordID, History::H_S_DELAYED, details);
        return;
    }
    ICoreRegServer *regServer = ICoreRegServer::current();
    // May still hold the number of a record that is gone. It is cleared because the insertion
    // below hands back the new record's number through it.
    recordID = 0;
    if (!sHistory()->insertHistoryEvent(invMsg.SpaceID, History::H_GUI, History::H_E_ERROR, History::H_S_DELAYED, 0,
                                        QByteArray(), spaceName, regServer ? regServer->getUserName() : QString(),
                                        tr("Invitation to %1 waits for the registration server")
                                            .arg(invMsg.getReceiver()),
                                        details, 0, 0, recordID, 0.0)) {
        ZQ_WARNING << "The waiting invitation could not be shown" << invMsg.SpaceID;
        return;
    }
    // Reached only after a successful insertion, so the map never gains a number without a record
    // behind it. For a row that is already known, the new number replaces the old one.
    QMutexLocker locker(&g_WaitingMutex);
    g_WaitingRecords.insert(invMsg.getRowID(), recordID);
}

// Reads and removes the entry in one step under the lock. Calling it again, or for a job that
// never waited, finds 0 and does nothing, so callers need not check first.
void CCreateNewSpace::endInvitationWaiting(const CInvitationMessage &invMsg)
{
    quint32 recordID = 0;
    {
        QMutexLocker locker(&g_WaitingMutex);
        recordID = g_WaitingRecords.take(invMsg.getRowID());
    }
    if (recordID != 0)
        sHistory()->completeHistoryEvent(recordID, 0, 0, QString(), QString());
}

// Moves a member to U_NOT_IN_SPACE, but only from one of the two invited states. Someone whose
// status has moved on in the meantime, for example by joining, keeps it. Failures are logged and
// not reported to the caller.
void CCreateNewSpace::withdrawInvitedMember(quint32 spaceID, quint32 userID)
{
    if (userID == 0)
        return;
    CSpaceHandle space(sSpaceManager()->getSpace(spaceID, 3, __FILE__, __LINE__));
    if (!space) {
        ZQ_CRITICAL << "Invite, but space does not exist?:" << spaceID;
        return;
    }
    CSpaceUser *user = space->getUser(userID);
    if (!user) {
        ZQ_CRITICAL << "Failed to find user:" << spaceID << userID;
        return;
    }
    const CSpaceUser::UStatus userStatus = user->getUserStatus();
    if (userStatus != CSpaceUser::U_INVITED && userStatus != CSpaceUser::U_INVITED_NOT_REGISTERED)
        return;
    if (!space->setUserStatus(userID, QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC),
                              CSpaceUser::U_NOT_IN_SPACE))
        ZQ_CRITICAL << "Failed to set user status:" << spaceID << userID;
}
