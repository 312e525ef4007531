/*
 * Runs one refresh of the registration-server data and then schedules itself again. performTask
 * gets the server list, then the URL and distributor for this client, then the account
 * information, and hands the results to m_Owner. Without a server name or a URL for it, the task
 * ends unscheduled and runs again only when something else schedules it.
 */
#include "RegServerCom/CRebalanceTask.h"

#include "RegServerCom/CGetRegServerListRequest.h"
#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegServerAccess.h"
#include "RegServerCom/CRegistration.h"
#include "cryptography/CSecureRandom.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr qint64 MinuteMSecs = 60000;

} // namespace

CRebalanceTask::CRebalanceTask(CRegServer *owner)
    : CTask(QStringLiteral("CRebalanceTask"), TT_Rebalance, QString(), -1)
    , m_Owner(owner)
    , m_Random(secureRandomUInt32)
{
}

CRebalanceTask::~CRebalanceTask()
{
    withdraw();
}

// The span must be positive, since the remainder by zero is undefined. With random 200, first 60
// and span 180, 200 mod 180 is 20, plus 60 gives 80 minutes or 4800000 ms; the possible range is
// 60 to 239 minutes.
qint64 CRebalanceTask::delayMSecs(quint32 random, int firstMinutes, int spanMinutes)
{
    return (qint64(random % quint32(spanMinutes)) + firstMinutes) * MinuteMSecs;
}

void CRebalanceTask::scheduleAfter(int firstMinutes, int spanMinutes)
{
    schedule(delayMSecs(m_Random(), firstMinutes, spanMinutes));
}

bool CRebalanceTask::getBalancedRegServerURL(QString &url, QString &distributor)
{
    CRegistration registration(m_Owner->getRegServerName());
    int status = 0;
    const QString answer = registration.getBalanceServer(status);
    // An answer beyond the outside-XML limits is refused by the conversation
    // before anything parses it.
    if (status == CRegServerAccess::eBadAnswer) {
        ZQ_CRITICAL << "CRebalanceTask::getBalancedRegServerURL" << "Failed to parse XML";
        return false;
    }
    if (answer.isEmpty()) {
        ZQ_CRITICAL << "CRebalanceTask::getBalancedRegServerURL" << "Failed to getBalanceServer" << status;
        return false;
    }
    CXMLReader reader;
    if (!reader.loadInXMLByString(answer)) {
        ZQ_CRITICAL << "CRebalanceTask::getBalancedRegServerURL" << "Failed to parse XML";
        return false;
    }
    url = reader.getValue(QStringLiteral("url")).trimmed();
    distributor = reader.getValue(QStringLiteral("distributor")).trimmed();
    return true;
}

// The cloud server is obtained before the code is stored, so after a failure the old distributor
// stays and the next run sees the difference and tries again. The media list is reset because the
// media folder depends on the distributor.
void CRebalanceTask::applyDistributor(const QString &distributor)
{
    if (distributor.isEmpty() || distributor == m_Owner->getDistributor())
        return;
    if (!m_Owner->getMyCloudServer(true)) {
        ZQ_CRITICAL << "CRebalanceTask::performTask" << "Failed to get new cloud server for" << distributor;
        return;
    }
    // A code that is no plain name is refused by the login record.
    if (!m_Owner->setDistributor(distributor))
        return;
    m_Owner->mediaHandler().resetMediaList();
    m_Owner->saveRegistrationData();
}

void CRebalanceTask::performTask()
{
    const QString name = m_Owner->getRegServerName();
    if (name.isEmpty())
        return;
    const CRegServerEntry entry = m_Owner->getRegServerEntry(name);
    const int urlCount = entry.lists[CRegServerEntry::eRegServerUrl].size();
    if (entry.name.isEmpty() || urlCount == 0)
        return;

    QByteArray list;
    bool overVerifiedHttps = false;
    // With two URLs the direct download starts in the run after the third failure. If it fails,
    // the cleared list leads back to asking the registration server.
    if (m_FailureCount > urlCount) {
        CGetRegServerListRequest request;
        if (!request.downloadList(list, &overVerifiedHttps))
            list.clear();
    }
    if (list.isEmpty()) {
        if (!m_Owner->getRegServerList(list, &overVerifiedHttps)) {
            ++m_FailureCount;
            scheduleAfter(FailedFirstMinutes, FailedSpanMinutes);
            return;
        }
        m_FailureCount = 0;
    }
    if (!list.isEmpty())
        m_Owner->setRegServerList(list, overVerifiedHttps);

    // A failure here does not shorten the delay; the next attempt comes with the next normal run.
    QString url;
    QString distributor;
    if (getBalancedRegServerURL(url, distributor)) {
        if (!url.isEmpty())
            m_Owner->setRegServerUrl(url);
        applyDistributor(distributor);
    }
    if (m_Owner->getLoginState() == CRegServer::LoginOk)
        m_Owner->getRegistationInfo();
    scheduleAfter(NormalFirstMinutes, NormalSpanMinutes);
}
