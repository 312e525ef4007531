#include "RegServerCom/CInviteUserLookupTask.h"

#include "RegServerCom/CRegLookupPhrase.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSwitchBoard.h"
#include "threading/logging/CLogStream.h"

namespace {

// The answer was no valid registration-server answer, or an internal error.
constexpr int InvalidAnswer = -1006;
constexpr int InternalError = -2002;
constexpr qint64 RetryDelayMSecs = 1000;
constexpr int NormalPriority = 0;

} // namespace

CInviteUserLookupTask::CInviteUserLookupTask(CRegServer *owner)
    : CTask(QStringLiteral("CInviteUserLookupTask"), TT_InviteUserLookup, QString(), -1)
    , m_Owner(owner)
{
    if (!connect(this, &CInviteUserLookupTask::doInviteUserSearchDone, sSwitchBoard(),
                 &CSwitchBoard::doInviteUserSearchDone, Qt::QueuedConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CInviteUserLookupTask::~CInviteUserLookupTask()
{
    withdraw();
}

bool CInviteUserLookupTask::isTransientFailure(int status)
{
    return status == InvalidAnswer || status == InternalError;
}

void CInviteUserLookupTask::performTask()
{
    QString phrase;
    if (!m_Owner->peekLookupRequest(phrase)) {
        if (m_Owner->requeueLookupRetries())
            schedule(RetryDelayMSecs);
        return;
    }
    do {
        // Refused: a yield has queued the task again; a disabled account
        // or a stop must not make it spin.
        if (!canContinue(false, true))
            return;
        CInviteMemberList users;
        QString error;
        const int status = lookupPhrase(phrase, users, error);
        if (isTransientFailure(status) && m_Owner->retryLookupRequest())
            continue;
        m_Owner->removeLookupRequest();
        emit doInviteUserSearchDone(phrase, error, users);
    } while (m_Owner->peekLookupRequest(phrase));
    // The next run goes on with the queue or, finding it empty, brings the
    // retries back after a pause.
    scheduleAsap(NormalPriority, false);
}

int CInviteUserLookupTask::lookupPhrase(const QString &phrase, CInviteMemberList &users, QString &error)
{
    CRegLookupPhrase lookup;
    return lookup.lookupPhrase(false, phrase, users, error);
}
