#include "RegServerCom/CSendMessage.h"

#include "RegServerCom/CRegServer.h"
#include "db/CDBAPI.h"
#include "db/CDBCommitTrigger.h"
#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

const char CSendMessage::ReceiversPrefix[] = ":.:";
const char CSendMessage::ReceiverSeparator[] = ";,;";

namespace {

// Wakes the send task once the queued row is committed.
class CWakeSendTaskTrigger : public CDBCommitTrigger
{
public:
    void trigger() override { wake(); }
    bool isValid() const override { return true; }
    bool isEqual(const CDBCommitTrigger *other) const override
    {
        return dynamic_cast<const CWakeSendTaskTrigger *>(other) != nullptr;
    }

    static void wake() { sRegServer()->sendMessageTask().scheduleAsap(0, false); }
};

} // namespace

QString CSendMessage::receiversText(const QStringList &receivers)
{
    return QLatin1String(ReceiversPrefix) + receivers.join(QLatin1String(ReceiverSeparator));
}

QStringList CSendMessage::parseReceivers(const QString &text)
{
    const QLatin1String prefix(ReceiversPrefix);
    QStringList names = text.startsWith(prefix) ? text.mid(prefix.size()).split(QLatin1String(ReceiverSeparator))
                                                : text.split(QLatin1Char(';'));
    for (QString &name : names)
        name = name.trimmed();
    return names;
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
    if (!api.insertNotificationMessage(spaceID, fileID, versionID, CClock::currentDateTime().toUTC(), subject, message,
                                       receiversText(receivers))) {
        ZQ_CRITICAL << "Unable to queue the message of Space" << spaceID;
        return false;
    }
    // Outside a transaction the row is committed already.
    if (!CDBCommitTrigger::addToTransaction(new CWakeSendTaskTrigger))
        CWakeSendTaskTrigger::wake();
    return true;
}
