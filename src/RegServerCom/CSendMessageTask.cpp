/*
 * Drains the queue of notification e-mails kept in the database. A run copies the queued rows into
 * memory, splits the receivers of each row by registration server, sends one request per group and
 * deletes the row when all its groups are done with. The outcome travels back as a bool: false
 * from a request makes sendRow keep the row, and performTask then schedules another run. The user
 * learns of results through events put into the notification center.
 */
#include "RegServerCom/CSendMessageTask.h"

#include <QMap>

#include "RegServerCom/CRegServer.h"
#include "RegServerCom/CRegistration.h"
#include "RegServerCom/CSendMessage.h"
#include "core/CNotificationCenter.h"
#include "core/CNotificationEvent.h"
#include "core/CSpaceManager.h"
#include "core/CSwitchBoard.h"
#include "core/CUserManager.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "threading/logging/CLogStream.h"

namespace {

// The statuses after which a message is not sent again.
constexpr int UnknownReceivers = -2;
constexpr int TooManyReceivers = -8;

} // namespace

struct CSendMessageTask::CQueuedMessage
{
    quint32 id = 0;
    quint32 type = 0;
    QString receivers;
    QString subject;
    QString text;
};

CSendMessageTask::CSendMessageTask(CRegServer *owner)
    : CTask(QStringLiteral("CSendMessageTask"), TT_SendMessage, QString(), -1)
    , m_Owner(owner)
{
    // Queued, so the hub's part runs from the event loop of the hub's own thread, whichever thread
    // emits.
    if (!connect(this, &CSendMessageTask::doSendNotificationResult, sSwitchBoard(),
                 &CSwitchBoard::doSendNotificationResult, Qt::QueuedConnection))
        zqPrintAssert("connect_result", __FILE__, __LINE__);
}

CSendMessageTask::~CSendMessageTask()
{
    // Called here, while the object is still whole: once a base destructor runs, performTask() no
    // longer resolves to this class.
    withdraw();
}

void CSendMessageTask::performTask()
{
    // Read whole before any request: no statement stays open across the
    // network.
    QList<CQueuedMessage> rows;
    {
        CDBAPI api;
        CDBQuery query = api.getNotificationMessages(CKernel::spaceManager()->getSpaceIDs());
        // A failed read is not an empty queue: it is tried again after 600000 ms, ten minutes,
        // while a read that finds no rows schedules nothing.
        if (!query.isActive()) {
            ZQ_CRITICAL << "CSendMessageTask::performTask" << "unable to read the queued messages";
            schedule(SendRetryMSecs);
            return;
        }
        while (query.next()) {
            CQueuedMessage row;
            row.id = query.getUInt(QStringLiteral("ID"));
            row.type = query.getUInt(QStringLiteral("Type"));
            row.receivers = query.getString(QStringLiteral("Receivers"));
            row.subject = query.getString(QStringLiteral("Subject"));
            row.text = query.getString(QStringLiteral("MessageText"));
            rows.append(row);
        }
    }
    bool allSent = true;
    for (const CQueuedMessage &row : qAsConst(rows)) {
        // Refused: a stop, a disabled account or a yield; the rows wait.
        if (!canContinue(false, false))
            return;
        // A failed row does not hold up the later ones. If the second of three rows fails, the
        // first and third are still sent and deleted, and one retry is scheduled after the loop.
        if (!sendRow(row))
            allSent = false;
    }
    if (!allSent)
        schedule(SendRetryMSecs);
}

bool CSendMessageTask::sendRow(const CQueuedMessage &row)
{
    const QMap<QString, QStringList> groups = groupByRegServer(CSendMessage::parseReceivers(row.receivers));
    // Groups go out in ascending order of server name, and the first general failure leaves the
    // rest untried in this run. A row without receivers has no group and goes straight to
    // deletion.
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        if (!sendNotificationEMail(group.value(), group.key(), row.type, row.subject, row.text))
            return false;
    }
    CDBAPI api;
    if (!api.deleteNotificationMessage(row.id)) {
        ZQ_CRITICAL << "CSendMessageTask::performTask" << "unable to delete the sent message" << row.id;
        return false;
    }
    return true;
}

QMap<QString, QStringList> CSendMessageTask::groupByRegServer(const QStringList &receivers) const
{
    // With own server s1, receivers a, b, c and only b known at s2, the result is s1: a, c and s2:
    // b. The index operator creates a server's list at its first receiver.
    QMap<QString, QStringList> groups;
    const QString ownServer = m_Owner->getRegServerName();
    for (const QString &receiver : receivers) {
        QString server = CKernel::userManager()->findAddressByName(receiver).getRegServerName();
        // Users the address book does not know (or knows without a server)
        // are served by the own registration server.
        if (server.isEmpty())
            server = ownServer;
        groups[server].append(receiver);
    }
    return groups;
}

void CSendMessageTask::raise(int type, const QString &detail)
{
    CNotificationEvent event(static_cast<CNotificationEvent::NotificationEventType>(type));
    event.setDetail(detail);
    sNotificationCenter()->addEvent(event);
}

bool CSendMessageTask::sendNotificationEMail(const QStringList &receivers, const QString &regServerName,
                                             quint32 type, const QString &subject, const QString &text)
{
    CRegistration registration(regServerName);
    registration.setUrl(m_Owner->getNotificationUrl(regServerName));
    QString failureList;
    const int status = registration.sendNotification(m_Owner->getDistributor(), type, receivers, subject, text,
                                                     failureList);
    // Resolved before the status is looked at, because the success event and two of the failure
    // events show these names; the event for unknown receivers shows failureList instead.
    const QString names = CKernel::userManager()->getDisplayNames(receivers).join(QStringLiteral(", "));
    if (status != 0) {
        ZQ_CRITICAL << "CSendMessageTask::sendNotificationEMail" << "Notification failed for: " << failureList
                    << status;
        // A refusal for good returns true, so sendRow goes on to the next server and can delete
        // the row; false would bring the same refusal back with each retry.
        if (status == UnknownReceivers) {
            raise(CNotificationEvent::NET_NotificationEMailUserNotFound, failureList);
            return true;
        }
        if (status == TooManyReceivers) {
            raise(CNotificationEvent::NET_NotificationEMailTooMany, names);
            return true;
        }
        raise(CNotificationEvent::NET_NotificationEMailGeneralError, names);
        return false;
    }
    // A message to the local user alone raises no success event; one to the local user and
    // somebody else does, and names both.
    const bool toSelfAlone = receivers.size() == 1 && receivers.first() == m_Owner->getUserName();
    if (!toSelfAlone)
        raise(CNotificationEvent::NET_NotificationEMailSent, names);
    return true;
}
