// The shared state the registration-server tasks and the GUI use: received
// invitations, the message-box fetch and the queue of user lookups.

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "db/CDBAPI.h"
#include "threading/logging/CLogStream.h"

namespace {

// A lookup typed in the invite wizard goes before routine work.
constexpr int LookupPriority = 1;

} // namespace

void CRegServer::addInvitation(const QSharedPointer<CInvitation> &invitation)
{
    if (!invitation)
        return;
    QMutexLocker locker(&m_InvitationMutex);
    // The map is keyed by row ID, so adding an invitation with a known ID replaces the earlier
    // one.
    m_Invitations.insert(invitation->getRowID(), invitation);
}

bool CRegServer::removeInvitation(quint32 id)
{
    QMutexLocker locker(&m_InvitationMutex);
    CDBAPI api;
    // The row goes first: if the database refuses, the invitation also stays in memory and the two
    // still agree.
    if (!api.deleteInvitation(id)) {
        ZQ_CRITICAL << "Unable to delete invitation" << id;
        return false;
    }
    m_Invitations.remove(id);
    return true;
}

QSharedPointer<CInvitation> CRegServer::getInvitation(int index)
{
    QMutexLocker locker(&m_InvitationMutex);
    if (index < 0 || index >= m_Invitations.size())
        return QSharedPointer<CInvitation>();
    // The index is a position in the map's iteration order, not a row ID, so it holds only until
    // an invitation is added or removed. A caller that looped up to getInvitationCount can
    // therefore still get a null pointer here.
    return std::next(m_Invitations.constBegin(), index).value();
}

int CRegServer::getInvitationCount()
{
    QMutexLocker locker(&m_InvitationMutex);
    return m_Invitations.size();
}

// On false the caller's invitation pointer is left as it was, not cleared.
bool CRegServer::findInvitationBySpace(const QByteArray &globalSpaceID, QSharedPointer<CInvitation> &invitation)
{
    QMutexLocker locker(&m_InvitationMutex);
    for (const QSharedPointer<CInvitation> &entry : qAsConst(m_Invitations)) {
        if (entry->getGlobalSpaceID() == globalSpaceID) {
            invitation = entry;
            return true;
        }
    }
    return false;
}

QString CRegServer::fetchMessages(const QString &distributor, const QString &media, const QString &platform,
                                  qint32 lastMessageID, int &status, qint32 *refusedMessageID)
{
    // Held for the whole server call. changePassword takes the same mutex, so a password change
    // waits for a running fetch and the other way round.
    QMutexLocker locker(&m_MessageMutex);
    CRegistration registration(CLoginData::getRegServerName());
    return registration.getMessage(distributor, media, platform, lastMessageID, status, refusedMessageID);
}

void CRegServer::addLookupRequest(const QString &phrase)
{
    QMutexLocker locker(&m_LookupMutex);
    m_PendingLookups.append(CLookupRequest { phrase, 0 });
    m_InviteUserLookupTask.scheduleAsap(LookupPriority, false);
}

// The request stays at the front of the queue; the caller ends its turn with retryLookupRequest or
// removeLookupRequest, otherwise the next peek returns the same phrase.
bool CRegServer::peekLookupRequest(QString &phrase)
{
    QMutexLocker locker(&m_LookupMutex);
    if (m_PendingLookups.isEmpty())
        return false;
    phrase = m_PendingLookups.first().phrase;
    return true;
}

bool CRegServer::retryLookupRequest()
{
    QMutexLocker locker(&m_LookupMutex);
    if (m_PendingLookups.isEmpty())
        return false;
    // The attempt is counted before the test: with a limit of 3, the first two failures park the
    // request and the third returns false. It then still stands at the front, and
    // removeLookupRequest has to take it out.
    if (++m_PendingLookups.first().attempts >= MaxLookupAttempts)
        return false;
    // Parked requests are out of peekLookupRequest's sight until requeueLookupRetries, so one
    // failing phrase does not hold up those behind it.
    m_LookupRetries.append(m_PendingLookups.takeFirst());
    return true;
}

void CRegServer::removeLookupRequest()
{
    QMutexLocker locker(&m_LookupMutex);
    if (!m_PendingLookups.isEmpty())
        m_PendingLookups.removeFirst();
}

bool CRegServer::requeueLookupRetries()
{
    QMutexLocker locker(&m_LookupMutex);
    if (m_LookupRetries.isEmpty())
        return false;
    // Retries go behind the lookups already waiting and keep their attempt counts, so the limit
    // holds across rounds.
    m_PendingLookups.append(m_LookupRetries);
    m_LookupRetries.clear();
    return true;
}
