// The queue of member messages waiting to be sent (tbl_regservermessage),
// and the deliveries of refusals and server changes.

#include "RegServerCom/CChangeServerMessage.h"
#include "RegServerCom/CInvitationMessage.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CRejectMessage.h"
#include "core/CSpace.h"
#include "core/CSpaceIterator.h"
#include "core/CSpaceManager.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "core/CUserManager.h"
#include "cryptography/CEncryptedXMLReader.h"
#include "cryptography/CEncryptedXMLWriter.h"
#include "cryptography/CHash.h"
#include "cryptography/CUserDataCrypter.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "db/CDBTransactionGuard.h"
#include "threading/logging/CLogStream.h"

namespace {

// Queued by the user: before routine work.
constexpr int SenderPriority = 1;

// The type comes from a stored row, so an unknown number is possible; it gives a null pointer,
// which getCurrentInvitationJob skips.
QSharedPointer<CRegServerMessage> makeJob(int type, quint32 rowID, quint32 spaceID)
{
    switch (type) {
    case CRegServerMessage::MT_Invitation:
        return QSharedPointer<CRegServerMessage>(new CInvitationMessage(rowID, spaceID));
    case CRegServerMessage::MT_ChangeServer:
        return QSharedPointer<CRegServerMessage>(new CChangeServerMessage(rowID, spaceID));
    case CRegServerMessage::MT_Reject:
        return QSharedPointer<CRegServerMessage>(new CRejectMessage(rowID, spaceID));
    default:
        return QSharedPointer<CRegServerMessage>();
    }
}

} // namespace

QString CRegServer::makeSpaceHash(const QString &globalSpaceID, const QString &recipient)
{
    // The hash covers both IDs joined by an underscore, as in "space1_bob", so the same space
    // gives a different hash for each recipient. The result is 32 hex digits.
    return QString::fromLatin1(CHash::md5(QString(globalSpaceID + QLatin1Char('_') + recipient)).toHex());
}

// Stores a job as an encrypted row and wakes the sender task; true means the row is committed, not
// that the message was sent. The job object itself is not kept: the sender builds a new one from
// the row, so only what write() puts into the document, the type and the space ID survive.
bool CRegServer::addInvitationJob(const QSharedPointer<CRegServerMessage> &job)
{
    if (!job) {
        ZQ_ASSERT(!job.isNull());
        return false;
    }
    const quint32 registrationID = getRegistrationID();
    if (registrationID == 0) {
        ZQ_ASSERT(getRegistrationID());
        return false;
    }
    ZQ_TRACE << "Adding RegServerMessage to DB" << job->SpaceID << job->getMessageType();
    // Begun before prepare(), so that database changes made there and the new queue row are
    // committed together.
    CDBTransactionGuard transaction;
    if (!transaction.begin()) {
        ZQ_CRITICAL << "Failed to begin transaction!";
        return false;
    }
    // Only invitations must name a space; the other types are queued with SpaceID 0 as well.
    if (job->getMessageType() == CRegServerMessage::MT_Invitation && job->SpaceID == 0) {
        ZQ_CRITICAL << "Missing SpaceID in invitation message" << job->getRowID() << job->getMessageType();
        return false;
    }
    // Has to run before write(), so that the stored document contains whatever prepare() sets in
    // the job.
    if (!job->prepare()) {
        ZQ_CRITICAL << "Failed to prepare RegServerMessage" << job->SpaceID << job->getMessageType();
        return false;
    }
    CUserDataCrypter crypter(CLoginData::getUserName());
    CEncryptedXMLWriter writer(&crypter);
    job->write(writer);
    QByteArray encrypted;
    if (!writer.writeEncrypted(&crypter, &encrypted)) {
        ZQ_CRITICAL << "Failed to write encrypted RegServerMessage" << job->SpaceID << job->getMessageType();
        return false;
    }
    CDBAPI api;
    if (!api.insertRegServerMessage(registrationID, job->SpaceID, job->getMessageType(), encrypted)) {
        ZQ_CRITICAL << "Failed to insert RegServerMessage" << job->SpaceID << job->getMessageType();
        return false;
    }
    if (!transaction.commit()) {
        ZQ_CRITICAL << "Failed to commit transaction!";
        return false;
    }
    // Scheduled only after the commit; a task started earlier could look for the row before it is
    // visible and find nothing to send.
    m_InvitationSenderTask.scheduleAsap(SenderPriority, false);
    return true;
}

// Returns the first readable job after the row afterID, or a null pointer when there is none. The
// row stays in the table until invitationJobDone, so a caller passes the ID of a job it wants to
// leave waiting to reach the next one. If row 5 cannot be decrypted, afterID becomes 5 and the
// search goes on behind it.
QSharedPointer<CRegServerMessage> CRegServer::getCurrentInvitationJob(quint32 afterID)
{
    CUserDataCrypter crypter(CLoginData::getUserName());
    CDBAPI api;
    for (;;) {
        CDBQuery row = api.getNextRegServerMessage(getRegistrationID(), afterID);
        if (!row.isActive() || !row.next())
            return QSharedPointer<CRegServerMessage>();
        const quint32 id = row.getUInt(QStringLiteral("ID"));
        const int type = int(row.getUInt(QStringLiteral("MessageType")));
        // A row that cannot be read stays for a manual clean-up; the jobs
        // after it still go.
        afterID = id;
        CEncryptedXMLReader reader(&crypter);
        if (!reader.readEncrypted(row.getByteArray(QStringLiteral("MessageText")))) {
            ZQ_CRITICAL << "Failed to read encrypted RegServerMessage" << id;
            continue;
        }
        const QSharedPointer<CRegServerMessage> job = makeJob(type, id, row.getUInt(QStringLiteral("SpaceID")));
        if (!job) {
            ZQ_CRITICAL << "Unknown RegServerMessage type" << type << id;
            continue;
        }
        job->readFields(reader);
        // Without this the job would start with no failed tries, and the next updateInvitationJob
        // would drop the stored count and waiting time.
        job->readRetry(reader);
        ZQ_TRACE << "Fetching RegServerMessage from DB" << job->SpaceID << type << id;
        return job;
    }
}

// Rewrites the whole document of a stored job, so new retry values must be set with setRetry
// first. The job needs a real row ID, as one has that was read by getCurrentInvitationJob.
// prepare() is not run again.
bool CRegServer::updateInvitationJob(CRegServerMessage &job)
{
    CUserDataCrypter crypter(CLoginData::getUserName());
    CEncryptedXMLWriter writer(&crypter);
    job.write(writer);
    QByteArray encrypted;
    CDBAPI api;
    // The update runs only if the encryption worked, so a failure there leaves the old document in
    // the row.
    if (!writer.writeEncrypted(&crypter, &encrypted) || !api.updateRegServerMessage(job.getRowID(), encrypted)) {
        ZQ_CRITICAL << "Failed to update RegServerMessage" << job.getRowID();
        return false;
    }
    return true;
}

void CRegServer::invitationJobDone(quint32 messageID)
{
    // Row ID 0 marks a job that was not read from the table, so there is no row to delete.
    if (messageID == 0) {
        ZQ_ASSERT(messageID);
        return;
    }
    ZQ_TRACE << "Removing RegServerMessage from DB" << messageID;
    CDBAPI api;
    if (!api.deleteRegServerMessage(messageID))
        ZQ_CRITICAL << "Failed to delete RegServerMessage" << messageID;
}

bool CRegServer::sendRefuseInvitation(const QString &inviter, const QString &inviterRegServer,
                                      const QString &spaceName, const QString &globalSpaceID, int &status)
{
    // The refusal goes to the inviter's registration server, which may differ from this user's
    // own.
    CRegistration registration(inviterRegServer);
    QString document;
    buildRefusalDocument(spaceName, globalSpaceID.toLatin1(), document);
    ZQ_INFO << "send reject" << spaceName << globalSpaceID << inviter;
    // The inviter is the recipient here, so the hash is built with his name and not with that of
    // the user who refuses.
    status = registration.sendMessage(inviter, document, makeSpaceHash(globalSpaceID, inviter));
    return status == 0;
}

bool CRegServer::sendDepotDataChanged(QString &recipient, quint32 addressID, const QString &globalServerID,
                                      const QString &serverURL, quint32 logPageSize, int &status)
{
    status = 0;
    QByteArray globalSpaceID;
    QString localDevice;
    // If no shared space is found, both IDs stay empty and the notice is still built and sent.
    sharedSpaceOnServer(globalServerID.toLatin1(), addressID, globalSpaceID, localDevice);
    QString document;
    buildServerChangeDocument(globalServerID.toLatin1(), serverURL, logPageSize, globalSpaceID, localDevice, document);
    const CUserAddress address = userManager()->getAddress(addressID);
    recipient = address.getUserRegName();
    if (recipient.isEmpty()) {
        ZQ_WARNING << "Changes to email users, should have been filtered out";
        // Status 0 and true make the job count as delivered: without a registered name there is
        // nobody to send to, and a retry would not change that.
        return true;
    }
    const QString server = address.getRegServerName();
    // An address without a registration server is looked for on this user's own one.
    CRegistration registration(server.isEmpty() ? CLoginData::getRegServerName() : server);
    ZQ_INFO << "send depot changed" << addressID << globalServerID;
    status = registration.sendMessage(recipient, document, QString());
    return status == 0;
}

// Finds a space that lies on the given server and has the address as a member. The first match is
// enough; on false both output IDs are left untouched.
bool CRegServer::sharedSpaceOnServer(const QByteArray &globalServerID, quint32 addressID, QByteArray &globalSpaceID,
                                     QString &localDeviceGlobalID)
{
    CSpaceIterator spaces = spaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    while (spaces.next(space, 1, __FILE__, __LINE__)) {
        bool shared = false;
        if (space->getDepotGlobalID() == globalServerID && !space->getLocalDeviceGlobalID().isEmpty()) {
            for (const CSpaceUser *user : space->getUsers()) {
                // A member who was kicked out no longer counts as sharing the space, though he is
                // still in its user list.
                if (user->getAddressID() == addressID && user->getUserStatus() != CSpaceUser::U_KICKED)
                    shared = true;
            }
        }
        if (shared) {
            globalSpaceID = space->getGlobalID();
            localDeviceGlobalID = space->getLocalDeviceGlobalID();
        }
        // The iterator's spaces have to be unlocked on every pass, so the IDs are copied out
        // before this and the return comes after it.
        space->unlock();
        if (shared)
            return true;
    }
    ZQ_WARNING << "No Space on server" << globalServerID << "shared with" << addressID
               << ": its members cannot check the server change";
    return false;
}
