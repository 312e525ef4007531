#pragma once

#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>

#include "core/CTask.h"

class CRegServer;

// Sends the queued notification e-mails (tbl_notificationmessage) of the
// existing Spaces through the registration servers of their receivers, one
// request per server, and reports each outcome as a notification event. A
// row stays queued until every request of it is done with; a general
// failure keeps it for a retry after SendRetryMSecs. Held by value by the
// client object; CSendMessage wakes it for every queued message.
class CSendMessageTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr qint64 SendRetryMSecs = 600000;

    explicit CSendMessageTask(CRegServer *owner);
    ~CSendMessageTask() override;

    void performTask() override;

    // One request to one registration server: true when the message needs
    // no further attempt there (sent, or refused for good).
    bool sendNotificationEMail(const QStringList &receivers, const QString &regServerName, quint32 type,
                               const QString &subject, const QString &text);
    // The receivers of a row by the registration server that serves them
    // (the own one for users the address book does not know), in ascending
    // order of the server name.
    QMap<QString, QStringList> groupByRegServer(const QStringList &receivers) const;

signals:
    void doSendNotificationResult(const qint32, const QString);

private:
    struct CQueuedMessage;
    bool sendRow(const CQueuedMessage &row);
    static void raise(int type, const QString &detail);

    CRegServer *const m_Owner;
};
