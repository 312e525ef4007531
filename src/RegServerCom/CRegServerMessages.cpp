// Sending member messages: invitations, removals of members and deletions
// of Spaces, with the bookkeeping around an invitation.

#include "RegServerCom/CHosting.h"
#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegLookupPhrase.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerMessage.h"
#include "RegServerCom/CRegistration.h"
#include "core/CHistory.h"
#include "core/CSpace.h"
#include "core/CSpaceHandle.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "db/CDBGlobal.h"
#include "kernel/CSettings.h"
#include "misc/CClock.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

// Builds the time from CClock's millisecond count and fixes it to UTC, so the invite and kick
// times made here do not depend on the machine's time zone.
QDateTime utcNow()
{
    return QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC);
}

// Answers to a removal that mean the member has no device to tell.
bool isQuietKickResult(int result)
{
    // The result only decides whether sendKickUser logs a critical line. Zero is listed with the
    // quiet codes, while a value such as -1 takes the default branch and is logged; the member is
    // removed locally in both cases.
    switch (result) {
    case 0:
    case -2:
    case -10:
    case -12:
    case -14:
    case -15:
    case -16:
    case -17:
        return true;
    default:
        return false;
    }
}

// An invitation by e-mail address alone: the address is there, and it is
// never the user's own invitation.
bool isSoundAddressInvitation(const CInvitationMessage &job)
{
    if (job.invUserEMail.isEmpty())
        ZQ_ASSERT(!job.invUserEMail.isEmpty());
    if (!job.invUserEMail.contains(QLatin1Char('@')))
        ZQ_ASSERT(job.invUserEMail.contains("@"));
    // An own invitation needs a user name, because the address-only path has no branch for sending
    // to the user's own devices. Returning false makes prepareInvitation stop before any history
    // row is written, and sendInvitation before any request.
    if (job.invOwnInvitation) {
        ZQ_ASSERT(!job.invOwnInvitation);
        return false;
    }
    return true;
}

// Decides in sendInvitation whether an invitee without a reachable device gets the invitation
// stored on the server or the sending fails with -10. The setting is read anew on each call.
bool storeAndForwardAllowed()
{
    return sSettings()->getBool(SettingID::AllowStoreForwardInvitations);
}

} // namespace

// Convenience form for callers that do not need the member's name. The text is not used, so it has
// no effect on the message that is sent.
bool CRegServer::sendKickUser(quint32 spaceID, quint32 userID, int &memberStatus, const QString &text, bool force)
{
    Q_UNUSED(text)
    QString memberName;
    return sendKickUser(spaceID, userID, memberStatus, memberName, force);
}

// Works in three steps: copy the member's data, take back a pending invitation or else send a kick
// message, then remove the member locally. When the space or member is not found it returns false
// and leaves memberStatus and memberName as the caller passed them.
bool CRegServer::sendKickUser(quint32 spaceID, quint32 userID, int &memberStatus, QString &memberName, bool force)
{
    const QDateTime kickTime = utcNow();
    QString name;
    QString regServer;
    QString email;
    QString spaceHash;
    QString localDevice;
    QByteArray globalSpaceID;
    int status = 0;
    bool own = false;
    {
        // The handle lives only in this block. Everything needed later is copied out, so the
        // server requests below run without holding the space.
        const CSpaceHandle space(spaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__));
        if (!space)
            return false;
        const CSpaceUser *member = space->getUser(userID);
        if (!member)
            return false;
        name = member->getUserRegName();
        regServer = member->getRegServerName();
        email = member->getRegEmail();
        status = member->getUserStatus();
        globalSpaceID = space->getGlobalID();
        localDevice = space->getLocalDeviceGlobalID();
        own = userID == space->getLocalUser();
    }
    // A member invited by address alone has no name yet, so the address stands in. The space hash
    // is built from the same value, and sendInvitation hashes the address in that case too, so
    // both sides arrive at the same hash for one invitation.
    memberName = name.isEmpty() ? email : name;
    memberStatus = status;
    spaceHash = makeSpaceHash(QString::fromLatin1(globalSpaceID), memberName);

    CRegistration registration(regServer.isEmpty() ? CLoginData::getRegServerName() : regServer);
    bool revoked = false;
    int revokeResult = 0;
    // Only a member who is still in an invited state has an invitation to take back, unless the
    // caller forces the attempt. Without an attempt revokeResult stays 0 but revoked stays false,
    // so the kick message below is still sent.
    if (force || status == CSpaceUser::U_INVITED_NOT_REGISTERED || status == CSpaceUser::U_INVITED) {
        revokeResult = registration.revoke(name, email, spaceHash, own);
        revoked = revokeResult == 0;
    }
    // For the local user's own entry the work ends here: no kick message is sent and kickUser is
    // not called. The result is true if the revocation succeeded or if none was attempted.
    if (own)
        return revokeResult == 0;

    // A successful revocation makes the kick message unnecessary. Without a registered name there
    // is no addressee, so a member known by address alone is only removed locally.
    if (!revoked && !name.isEmpty()) {
        QString document;
        buildKickDocument(localDevice, globalSpaceID, kickTime, name, regServer, document);
        ZQ_INFO << "send kick" << spaceID << name;
        const int result = registration.sendMessage(name, document, spaceHash);
        if (!isQuietKickResult(result))
            ZQ_CRITICAL << "RegServer error when sending kick message" << result;
    }
    // The removal runs whatever the server answered above, and its result alone is returned. The
    // same kickTime goes into the message and the local record, so both carry one time.
    return userManager()->kickUser(spaceID, localDevice, name, regServer, email, kickTime, true);
}

// Tells one user that a space is gone. Unlike sendKickUser, it counts every result other than 0 as
// a failure, including the codes that are treated as quiet there, and leaves the reaction to the
// caller.
bool CRegServer::sendSpaceDeleted(const QString &userRegName, const QString &regServerName, quint32 spaceID)
{
    const QSharedPointer<CSpace> space = spaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "send space delete: unknown space" << spaceID;
        return false;
    }
    // The hash is made from the space's global ID and the recipient's name, so each recipient of
    // the same deletion needs a call of their own.
    const QString spaceHash = makeSpaceHash(QString::fromLatin1(space->getGlobalID()), userRegName);
    QString document;
    buildSpaceDeletedDocument(space, document);
    CRegistration registration(regServerName.isEmpty() ? CLoginData::getRegServerName() : regServerName);
    ZQ_INFO << "send space delete" << spaceID << space->getName() << userRegName;
    return registration.sendMessage(userRegName, document, spaceHash) == 0;
}

// Asks the named server about a device, or the login's own server when the name is empty. The log
// line takes the server name from the registration object, so it shows the one really asked.
ICoreRegServer::DeviceKey CRegServer::queryDeviceKey(const QString &regServerName, quint32 deviceID)
{
    CRegistration registration(regServerName.isEmpty() ? CLoginData::getRegServerName() : regServerName);
    const DeviceKey state = registration.deviceKeyState(deviceID);
    ZQ_INFO << "device key" << registration.regServerName() << deviceID << int(state);
    return state;
}

// The return value tells whether the server answered, not whether anyone was found: true with an
// empty list means that no owner is confirmed. The list is cleared first, so a failed call leaves
// no entries from an earlier one.
bool CRegServer::lookupEmailOwners(const QString &email, QList<QPair<QString, QString>> &owners)
{
    owners.clear();
    CInviteMemberList hits;
    QString error;
    CRegLookupPhrase lookup;
    const int status = lookup.lookupPhrase(true, email, hits, error);
    if (CRegServerMessage::isTransportFailure(status)) {
        ZQ_WARNING << "e-mail lookup got no answer" << status;
        return false;
    }
    // Any other refusal is an answer: nobody is confirmed by it.
    for (const CInviteMember &hit : qAsConst(hits)) {
        // A phrase lookup can return entries that do not carry exactly this address. Only hits
        // with a registered name and the same address, ignoring case, are kept.
        if (!hit.getRegName().isEmpty() && hit.getEmail().compare(email, Qt::CaseInsensitive) == 0)
            owners.append(qMakePair(hit.getRegName(), hit.getRegServerName()));
    }
    ZQ_INFO << "e-mail lookup" << status << owners.size();
    return true;
}

// First half of an invitation: resolves the invitee, writes the history row and records the
// member, without sending the invitation. It fills in the time, server name, history ID and user
// name that sendInvitation later reads from the same job, so it has to run first.
bool CRegServer::prepareInvitation(CInvitationMessage &job)
{
    // This one time is used for the history row, the member record and later the invitation text.
    // Taking a new time in sendInvitation would make them disagree.
    job.invInviteTime = utcNow();
    job.invHistoryID = 0;
    job.invFoundUsers = 0;
    // A name given by the caller is taken as one found user without asking the server. Only a
    // missing server name is filled in from the known addresses.
    if (!job.invUserName.isEmpty()) {
        job.invFoundUsers = 1;
        if (job.invRegServerName.isEmpty())
            job.invRegServerName = userManager()->findAddressByName(job.invUserName).getRegServerName();
    } else {
        if (!job.invRegServerName.isEmpty())
            ZQ_ASSERT(job.invRegServerName.isEmpty());
        const int found = getUsernameByRegServerEmail(job.invUserEMail, job.invUserName, job.invRegServerName);
        job.invFoundUsers = found;
        // Zero hits is fine and leads to an invitation by address, and one hit supplies the name.
        // With -1 the search failed, and with 2 or more the address does not identify one user, so
        // nothing is recorded.
        if (found != 0 && found != 1) {
            ZQ_CRITICAL << "internal invitation errror" << job.invUserName << job.invUserEMail << found;
            return false;
        }
    }
    if (job.invRegServerName.isEmpty())
        job.invRegServerName = CLoginData::getRegServerName();

    const double time = CDBGlobal::dateTimeToDouble(job.invInviteTime);
    // The flag passed to insertInvitation tells whether the row holds an address (true) or a user
    // name (false). The row is written before the member because inviteUser needs the history ID
    // it yields.
    if (job.invUserName.isEmpty()) {
        if (!isSoundAddressInvitation(job))
            return false;
        if (!history()->insertInvitation(job.SpaceID, true, job.invUserEMail, job.invHistoryID, time))
            return false;
    } else if (!history()->insertInvitation(job.SpaceID, false, job.invUserName, job.invHistoryID, time)) {
        return false;
    }
    // The false passed here becomes true when sendInvitation repeats the call after delivery. The
    // ID of the created member is returned through the job.
    return userManager()->inviteUser(job.SpaceID, job.invUserName, job.invRegServerName, job.invUserEMail,
                                     job.invInviteTime, false, job.invUserRights, job.invHistoryID,
                                     &job.invCreatedUserID);
}

// Second half of an invitation, for a job filled by prepareInvitation. The status receives the
// server's code, or -2001 for a space in the wrong phase and -2002 for missing or unusable data.
// memberRecorded becomes true only just before the final inviteUser call, so a caller can tell a
// failed delivery from a failed recording after delivery.
bool CRegServer::sendInvitation(CInvitationMessage &job, int &status, bool &memberRecorded)
{
    memberRecorded = false;
    status = 0;
    QByteArray globalSpaceID;
    QString spaceName;
    {
        // The shared pointer is released at the end of this block, so the space is not kept alive
        // through the network requests that follow.
        const QSharedPointer<CSpace> space = spaceManager()->getSpace(job.SpaceID, 0, __FILE__, __LINE__);
        if (!space) {
            status = -2002;
            return false;
        }
        const CSpace::Phase phase = space->getPhase();
        if (phase != CSpace::P_ACTIVE && phase != CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS) {
            ZQ_WARNING << "Invited user to non-active space" << job.SpaceID << phase;
            status = -2001;
            return false;
        }
        globalSpaceID = space->getGlobalID();
        spaceName = space->getName();
    }
    if (globalSpaceID.isEmpty()) {
        status = -2002;
        return false;
    }
    QString inviteeText;
    QString ownCopyText;
    // Produces two texts: one for the invitee and one that is sent only for the user's own future
    // devices. Both are built before the first request, so a failure here leaves nothing half
    // sent.
    if (!prepareInvitationMessages(job.SpaceID, job.invInviteTime, job.invPassword, job.invMessage,
                                   job.invUserRights, job.invHideLocalSpaceName, inviteeText, ownCopyText)) {
        status = -2002;
        return false;
    }
    if (inviteeText.isEmpty())
        ZQ_ASSERT(!inviteeText.isEmpty());

    // Captures by reference, so it logs the status as it stands when called, not as it was here.
    // Set the status before calling it.
    auto fail = [&job, &status]() {
        ZQ_CRITICAL << "Failed to send invitation" << job.invUserName << job.invRegServerName << job.invUserEMail
                    << "foundUsers:" << job.invFoundUsers << "result" << status;
        return false;
    };

    // The inviting account's own server delivers the invitation (and answers
    // for invitees elsewhere): the invitee's server name may be a default
    // that names no server of this login.
    CRegistration registration(CLoginData::getRegServerName());
    const int invitationType =
        job.invPassword.isEmpty() ? CInvitation::InvitationInClear : CInvitation::InvitationWithPassword;
    const QString globalID = QString::fromLatin1(globalSpaceID);
    qint64 emailResult = 0;

    // Without a name there is no account to address a message to. The invitation is stored under
    // the address and an e-mail announces it, and both must succeed.
    if (job.invUserName.isEmpty()) {
        if (!isSoundAddressInvitation(job)) {
            status = -2002;
            return false;
        }
        // Nothing goes out when the user cannot be reached without his device.
        if (!storeAndForwardAllowed()) {
            status = -10;
            return false;
        }
        // Storing comes before the e-mail, so the invitee is not told of an invitation that the
        // server has refused to keep.
        status = registration.sendsf(QString(), makeSpaceHash(globalID, job.invUserEMail), job.invUserEMail,
                                     inviteeText);
        if (status != 0)
            return fail();
        status = registration.sendEmail(QString(), job.invUserEMail, job.invMessage, spaceName,
                                        CLoginData::getDistributor(), invitationType, emailResult);
        // Here the e-mail is the only notice the invitee gets, so its failure fails the
        // invitation. For a named user further down, the same failure only causes a warning.
        if (status != 0) {
            ZQ_WARNING << "Unable to send email for invitation" << job.invUserEMail;
            return fail();
        }
        memberRecorded = true;
        return userManager()->inviteUser(job.SpaceID, QString(), job.invRegServerName, job.invUserEMail,
                                         job.invInviteTime, true, job.invUserRights, job.invHistoryID);
    }

    const QString spaceHash = makeSpaceHash(globalID, job.invUserName);
    if (job.invRegisteredDevices) {
        ZQ_INFO << "send invite" << job.SpaceID << job.invUserName;
        status = registration.sendMessage(job.invUserName, inviteeText, spaceHash);
        // With -10 the message reached no device, so it is stored for the user if the setting
        // allows. Any failure to store is turned back into -10: if sendsf returned -5, the status
        // would be -10 again and the check below would end the call.
        if (status == -10 && storeAndForwardAllowed()) {
            status = registration.sendsf(job.invUserName, spaceHash, QString(), inviteeText);
            if (status != 0)
                status = -10;
        }
        if (status != 0 && status != -10)
            return fail();
        // With storing allowed, -10 at this point means that storing failed too. With storing off,
        // -10 passes this check, because an own invitation may still be sent to future devices.
        if (status == -10 && storeAndForwardAllowed())
            return fail();
    }
    // An own invitation ends in this block: no e-mail is sent and no member is recorded, so
    // memberRecorded stays false even on success.
    if (job.invOwnInvitation) {
        if (job.invFutureDevices) {
            quint32 userID = 0;
            {
                // m_UserID is shared login state. The lock covers only the copy, so it is not held
                // during the request.
                QMutexLocker locker(&m_LoginMutex);
                userID = m_UserID;
            }
            status = registration.sendfd(userID, spaceHash, ownCopyText);
            if (status != 0)
                return fail();
        }
        return true;
    }
    // The user has no device and nothing could be stored for him: nothing
    // was delivered.
    if (status == -10)
        return fail();
    status = registration.sendEmail(job.invUserName, job.invUserEMail, job.invMessage, spaceName,
                                    CLoginData::getDistributor(), invitationType, emailResult);
    if (status != 0)
        ZQ_WARNING << "Unable to send e-mail for invitation" << job.invUserName << job.invUserEMail;
    // A failed e-mail is not passed on to the caller, because the invitation does not depend on it
    // for a named user. The status is reset so that it agrees with the successful delivery.
    status = 0;
    memberRecorded = true;
    return userManager()->inviteUser(job.SpaceID, job.invUserName, job.invRegServerName, job.invUserEMail,
                                     job.invInviteTime, true, job.invUserRights, job.invHistoryID);
}

// Returns the number of users the login's server finds for the address, or -1 if the search fails
// or the count cannot be read. The two output strings are written only for exactly one hit;
// otherwise they keep the caller's values, which prepareInvitation relies on when it tests for an
// empty name.
int CRegServer::getUsernameByRegServerEmail(const QString &email, QString &userName, QString &regServerName)
{
    CRegistration registration(CLoginData::getRegServerName());
    CXMLReader reader;
    const int result = registration.search(false, email, false, &reader);
    if (result != 0) {
        ZQ_CRITICAL << "Failed to searchByPhrase" << result;
        return -1;
    }
    const QString hits = reader.getValue(QStringLiteral("hitcount"));
    // A successful answer without a hit count is taken as no hits, not as an error, so the
    // invitation can go on by address.
    if (hits.isEmpty())
        return 0;
    bool ok = false;
    const int count = hits.toInt(&ok);
    if (!ok) {
        ZQ_WARNING << "search answer with an unreadable hit count of length" << hits.size();
        return -1;
    }
    if (count == 1) {
        userName = reader.getValue(QStringLiteral("username"));
        regServerName = reader.getValue(QStringLiteral("RegServerName"));
        ZQ_TRACE << "found user" << userName << regServerName;
    }
    return count;
}

// Reads one flag under the mutex that changeLoginFlag writes under. The value may change as soon
// as the call returns, so use the result of changeLoginFlag to learn who made a change.
bool CRegServer::getLoginFlag(LoginFlag flag) const
{
    QMutexLocker locker(&m_LoginMutex);
    switch (flag) {
    case LF_Activated:
        return m_Activated;
    case LF_PasswordWrong:
        return m_PasswordWrong;
    case LF_UserDisabled:
        return m_UserDisabled;
    case LF_DefaultToLogin:
        return m_DefaultToLogin;
    }
    return false;
}

// Returns true only if this call really changed the flag, which lets the poller report a
// reactivated user just once. Setting a flag to the value it already has neither saves nor calls
// start.
bool CRegServer::changeLoginFlag(LoginFlag flag, bool value)
{
    {
        QMutexLocker locker(&m_LoginMutex);
        // A flag that is not compared here falls through to m_UserDisabled. A new enumerator needs
        // its own branch, or it would overwrite that field.
        bool &field = flag == LF_Activated       ? m_Activated
            : flag == LF_PasswordWrong           ? m_PasswordWrong
            : flag == LF_DefaultToLogin          ? m_DefaultToLogin
                                                 : m_UserDisabled;
        if (field == value)
            return false;
        field = value;
    }
    // The block above has released the mutex, so saving and starting run without m_LoginMutex held
    // by this method.
    saveRegistrationData();
    start();
    return true;
}

QString CRegServer::requestSpaceStatistic(int deviceID, const CTransferUrl &url, const QString &list,
                                          QString &serverName)
{
    return CHosting::getSpaceStatistic(deviceID, url, list, serverName);
}

// Like requestSpaceStatistic, this hands its arguments straight to CHosting and returns the result
// unchanged. It touches no login state and takes no lock here.
int CRegServer::requestNewSpace(int deviceID, const CTransferUrl &url, int repositoryID, const QString &contract,
                                const QString &password, const QString &title, quint32 sizeEstimate,
                                const QString &serverKeyName, const QString &userName, const QString &email,
                                const QString &language, int endUserID, QString &reply)
{
    return CHosting::newSpace(deviceID, url, repositoryID, contract, password, title, sizeEstimate, serverKeyName,
                              userName, email, language, endUserID, reply);
}
