/*
 * Runs as a chain: performTask calls poll, which gathers the stale Spaces of one server and sends
 * their server ids in a single request, and evaluateStatistics stores the reply's figures in the
 * matching Spaces. m_ServerSpaceIDs links the two halves, mapping server ids back to local ones,
 * so a reply has to be evaluated after the poll that filled it. applyDiskState then carries the
 * disk state over to the Spaces of the same depot. The replaceable request function is shared by
 * the tasks of the process and guarded by a mutex.
 */
#include "transfer/CStatisticsPollerTask.h"

#include <QDateTime>
#include <QDomElement>
#include <QMutex>

#include "core/CGlobal.h"
#include "core/CNetworkState.h"
#include "core/CSpace.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/ICoreRegServer.h"
#include "db/CDBAPI.h"
#include "kernel/ICurrentLogin.h"
#include "misc/CXMLReader.h"
#include "threading/logging/CLogStream.h"

namespace {

QMutex requestMutex;
CStatisticsPollerTask::StatisticRequest statisticRequest;

// A missing element gives an empty text, which the callers take as "not in the reply".
QString childText(const QDomElement &element, const char *name)
{
    return element.firstChildElement(QLatin1String(name)).text().trimmed();
}

// One request covers the Spaces of one server: the same logical scheme,
// host and port, whatever user, password and path their URLs have.
QString serverOf(const CTransferUrl &url)
{
    return url.asString(CTransferUrl::eScheme | CTransferUrl::eHost | CTransferUrl::ePort, true);
}

// Empty or unreadable text counts as 0.
quint64 number(const QString &text)
{
    return text.toULongLong();
}

} // namespace

CStatisticsPollerTask::CStatisticsPollerTask(quint32 spaceID)
    : CSpaceTask(spaceID, CTask::TT_StatisticsPoller, QStringLiteral("CStatisticsPollerTask"), QString(), -1)
{
    if (!connect(this, &CStatisticsPollerTask::doSpaceTrafficOrUsageNearMaximum, sSwitchBoard(),
                 &CSwitchBoard::doSpaceTrafficOrUsageNearMaximum))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CStatisticsPollerTask::~CStatisticsPollerTask()
{
    // Done here because the overrides and members of this class are gone once a base class
    // destructor runs.
    withdraw();
}

void CStatisticsPollerTask::setStatisticRequest(StatisticRequest request)
{
    QMutexLocker lock(&requestMutex);
    statisticRequest = std::move(request);
}

QString CStatisticsPollerTask::requestStatistics(const CTransferUrl &url, const QString &list, QString &serverName)
{
    StatisticRequest request;
    {
        // The function is copied under the lock and called outside it, so a slow request does not
        // block setStatisticRequest or other pollers.
        QMutexLocker lock(&requestMutex);
        request = statisticRequest;
    }
    if (request)
        return request(url, list, serverName);
    ICoreRegServer *regServer = ICoreRegServer::current();
    if (!regServer)
        return QString();
    const ICurrentLogin *login = ICurrentLogin::current();
    return regServer->requestSpaceStatistic(login ? int(login->getDeviceID()) : 0, url, list, serverName);
}

qint64 CStatisticsPollerTask::nextRunDelay(qint64 statisticsInterval)
{
    // An interval of 30000 is raised to 120000, while 300000 stays as it is.
    return qMax(statisticsInterval, MinimumIntervalMSecs);
}

// The casts come before the division: 81 of 100 gives 81 and warns, 80 of 100 does not, whereas
// integer division would give 0 for both.
bool CStatisticsPollerTask::isNearMaximum(quint64 used, quint64 limit)
{
    // A limit of 0 with any use gives infinity, 0 of 0 no number: neither
    // needs a case of its own.
    return double(used) / double(limit) * 100.0 > WarningPercent;
}

bool CStatisticsPollerTask::canContinue(bool checkTimeout, bool yield)
{
    if (!CSpaceTask::canContinue(checkTimeout, yield))
        return false;
    QSharedPointer<ICoreSpace> space = getTaskSpace();
    if (!space) {
        zqPrintAssert("m_TaskSpace", __FILE__, __LINE__);
        return false;
    }
    // On top of the base class's conditions, both the network state and the Space itself must be
    // online.
    if (sNetworkState()->getSyncState() != CNetworkState::eSyncOnline || !hasSpaceManager())
        return false;
    const QSharedPointer<CSpace> own = sSpaceManager()->getSpace(getSpaceID(), 0, __FILE__, __LINE__);
    return own && own->isOnline();
}

void CStatisticsPollerTask::performTask()
{
    // Without a space manager or the Space the method returns before schedule, so it plans no
    // further run.
    if (!hasSpaceManager())
        return;
    QSharedPointer<CSpace> space = sSpaceManager()->getSpace(getSpaceID(), 0, __FILE__, __LINE__);
    if (!space)
        return;
    poll(space, [this] { return canContinue(false, true); });
    // The result of poll is not looked at: a run that asked nothing or got no reply is followed by
    // the usual wait.
    schedule(nextRunDelay(space->getStatisticsPollInterval()));
}

bool CStatisticsPollerTask::poll(const QSharedPointer<CSpace> &taskSpace, const std::function<bool()> &goOn)
{
    m_ServerSpaceIDs.clear();
    QStringList ids;
    const QString server = serverOf(taskSpace->getSpaceURL());
    CSpaceIterator spaces = sSpaceManager()->getSpaceIterator();
    QSharedPointer<CSpace> space;
    // goOn comes first, so a stopped run does not fetch another Space.
    while (goOn() && spaces.next(space, 0, __FILE__, __LINE__)) {
        // The task's own Space gets no special treatment; it is left out too when its figures are
        // not stale.
        if (serverOf(space->getSpaceURL()) != server || !space->isStatisticsStale())
            continue;
        const quint64 serverSpaceID = space->getSpaceURLUserNumber();
        // Skips Spaces without a server number. When two local Spaces share a number, the first
        // one found gets the figures and the number is sent once.
        if (serverSpaceID == 0 || m_ServerSpaceIDs.contains(serverSpaceID))
            continue;
        ids.append(QString::number(serverSpaceID));
        m_ServerSpaceIDs.insert(serverSpaceID, space->getSpaceID());
    }
    m_List = ids.join(QLatin1Char(','));
    // Asked again because the loop may have ended through goOn, with the list only partly
    // gathered.
    if (m_ServerSpaceIDs.isEmpty() || !goOn())
        return false;
    QString serverName = taskSpace->getStatisticsServerName();
    const QString reply = requestStatistics(taskSpace->getSpaceURL(), m_List, serverName);
    if (reply.isEmpty())
        return false;
    // A name filled in by the request is kept in the Space, so the next run can pass it in again.
    if (!serverName.isEmpty())
        taskSpace->setStatisticsServerName(serverName);
    evaluateStatistics(reply);
    return true;
}

void CStatisticsPollerTask::evaluateStatistics(const QString &reply)
{
    // The reader's guard refuses a reply deeper or larger than outside XML
    // may be, with its own line.
    CXMLReader reader;
    if (!reader.loadInXMLByString(reply)) {
        // Logs the size of the reply, not its content.
        ZQ_CRITICAL << "Could not load xml: " << reply.size() << "characters";
        return;
    }
    // Factor and interval stand once in the reply, under host, and are applied to each Space
    // matched below.
    const QDomElement host = reader.getNode(QStringLiteral("host")).toElement();
    const QString factorText = childText(host, "statisticfactor");
    const QString intervalText = childText(host, "interval");
    const QDomNode list = reader.getNode(QStringLiteral("spacelist"));
    for (QDomElement node = list.firstChildElement(); !node.isNull(); node = node.nextSiblingElement()) {
        bool ok = false;
        const quint64 serverSpaceID = childText(node, "sid").toULongLong(&ok);
        // An id that was not asked for is ignored, so a reply reaches figures of requested Spaces
        // only.
        if (!ok || !m_ServerSpaceIDs.contains(serverSpaceID))
            continue;
        const quint32 spaceID = m_ServerSpaceIDs.value(serverSpaceID);
        QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 0, __FILE__, __LINE__);
        if (!space)
            continue;

        // An absent value leaves the Space's present one alone instead of setting it to 0.
        if (!factorText.isEmpty())
            space->setStatisticsFactor(factorText.toUInt());
        // Widened before the multiplication: 5000000 becomes 5000000000, which 32 bits could not
        // hold.
        if (!intervalText.isEmpty())
            space->setPollIntervalInMemory(qint64(intervalText.toUInt()) * 1000);

        const QString dtrafl = childText(node, "dtrafl");
        const QString dtrafu = childText(node, "dtrafu");
        const QString ddiscl = childText(node, "ddiscl");
        const QString ddiscu = childText(node, "ddiscu");
        space->setStatistics(QString(), childText(node, "straf"), childText(node, "sdisc"), dtrafl, dtrafu, ddiscl,
                             ddiscu);
        // Anyone could answer as the hosting service: its owner names are
        // shown, never made creator, owner or member.
        space->setStatisticsOwnerNames(childText(node, "sowner"), childText(node, "downer"));
        const qint64 created = childText(node, "screated").toLongLong();
        // A missing, unreadable or negative time leaves the creation time unchanged.
        if (created > 0)
            space->setCreationTime(QDateTime::fromSecsSinceEpoch(created, Qt::UTC));

        // Full means strictly over the limit: 100 used of 100 is not full, 101 is. With both
        // values missing it is 0 against 0, not full.
        applyDiskState(space, number(ddiscu) > number(ddiscl));

        // The flag belongs to the task, not to a Space, and is not set again here, so the first
        // Space near a limit uses up the one warning.
        if (m_WarningPending
            && (isNearMaximum(number(dtrafu), number(dtrafl)) || isNearMaximum(number(ddiscu), number(ddiscl)))) {
            m_WarningPending = false;
            emit doSpaceTrafficOrUsageNearMaximum(spaceID, number(dtrafl), number(dtrafu), number(ddiscl),
                                                  number(ddiscu));
        }
    }
}

void CStatisticsPollerTask::applyDiskState(const QSharedPointer<CSpace> &space, bool full)
{
    const QString depot = QString::fromLatin1(space->getDepotGlobalID());
    QList<quint32> depotSpaces = sSpaceManager()->getSpaceIDsByDepotGlobalID(depot);
    // Makes sure the reported Space itself is updated even when the depot lookup does not list it.
    if (!depotSpaces.contains(space->getSpaceID()))
        depotSpaces.append(space->getSpaceID());
    QList<QSharedPointer<CSpace>> found;
    for (quint32 id : depotSpaces) {
        QSharedPointer<CSpace> member = sSpaceManager()->getSpace(id, 0, __FILE__, __LINE__);
        if (!member)
            continue;
        const int status = member->getServerStatus();
        // Changes this one bit and keeps the others: 0x03 becomes 0x13 when full, and 0x13 goes
        // back to 0x03 afterwards.
        member->setServerStatus(full ? status | OutOfDiskSpace : status & ~OutOfDiskSpace);
        found.append(member);
    }
    if (full)
        return;
    CDBAPI api;
    // Spares the database the update when nothing is held back, the usual case for a depot with
    // room.
    if (!api.hasDelayedTransferOutBlobs(depotSpaces))
        return;
    QList<QByteArray> released;
    if (!api.undelayTransferOutBlobs(depotSpaces, &released)) {
        ZQ_WARNING << "Could not release the held-back uploads of the depot" << depot;
        return;
    }
    // Comes after the release has succeeded; triggered earlier, the uploads would still be marked
    // as delayed.
    for (const QSharedPointer<CSpace> &member : found)
        member->triggerTransferOut();
}
