#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

// Queues a short text message that the registration server e-mails to other
// registration users (tbl_notificationmessage) and wakes the client object's
// send task, which delivers it. The row is written on the calling thread's
// connection: inside a caller's transaction a rollback drops it, and the
// task is woken only after the outermost commit.
class CSendMessage
{
public:
    // The receivers text of a row: this prefix, then the names joined with
    // ReceiverSeparator. A text without the prefix separates names with ";".
    static const char ReceiversPrefix[];
    static const char ReceiverSeparator[];

    // False, with nothing queued, for an empty subject or text or when the
    // row cannot be stored.
    static bool send(quint32 spaceID, quint32 fileID, quint32 versionID, const QString &subject,
                     const QString &message, const QStringList &receivers);
    static QString receiversText(const QStringList &receivers);
    // The user names of a stored receivers text, trimmed (empty ones kept).
    static QStringList parseReceivers(const QString &text);
};
