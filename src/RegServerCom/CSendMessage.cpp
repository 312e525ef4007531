#include "RegServerCom/CSendMessage.h"

#include <QDateTime>

#include "RegServerCom/CRegServer.h"
#include "db/CDBAPI.h"
#include "threading/logging/CLogStream.h"

const char CSendMessage::ReceiversPrefix[] = ":.:";
const char CSendMessage::ReceiverSeparator[] = ";,;";

QString CSendMessage::receiversText(const QStringList &receivers)
{
    return QLatin1String(ReceiversPrefix) + receivers.join(QLatin1String(ReceiverSeparator));
}

bool CSendMessage::send(quint32 spaceID, quint32 fileID, quint32 versionID, const QString &subject,
                        const QString &message, const QStringList &receivers)
{
    if (subject.isEmpty()) {
        zqPrintAssert("!subject.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    if (message.isEmpty()) {
        zqPrintAssert("!message.isEmpty()", __FILE__, __LINE__);
        return false;
    }
    CDBAPI api;
    if (!api.insertNotificationMessage(spaceID, fileID, versionID, QDateTime::currentDateTimeUtc(), subject, message,
                                       receiversText(receivers))) {
        ZQ_CRITICAL << "Unable to queue the message of Space" << spaceID;
        return false;
    }
    sRegServer()->sendMessageTask().scheduleAsap(0, false);
    return true;
}
