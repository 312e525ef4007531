#include "RegServerCom/CRegServerPollerTask.h"

#include "RegServerCom/CInvitation.h"
#include "RegServerCom/CRegServer.h"
#include "core/CSwitchBoard.h"
#include "db/CDBAPI.h"
#include "db/CDBQuery.h"
#include "threading/logging/CLogStream.h"

CRegServerPollerTask::CRegServerPollerTask(CRegServer *owner)
    : CTask(QStringLiteral("CRegServerPollerTask"), TT_RegServerPoller, QString(), -1)
    , m_Owner(owner)
{
}

CRegServerPollerTask::~CRegServerPollerTask()
{
    withdraw();
}

void CRegServerPollerTask::performTask()
{
    ZQ_TRACE << "nothing to do";
}

void CRegServerPollerTask::loadInvitations()
{
    CDBAPI api;
    QList<quint32> unreadable;
    CDBQuery rows = api.getInvitations(m_Owner->getRegistrationID());
    while (rows.isActive() && rows.next()) {
        const quint32 id = rows.getUInt(QStringLiteral("ID"));
        QSharedPointer<CInvitation> invitation(new CInvitation);
        if (!invitation->loadDocument(rows.getString(QStringLiteral("MessageText")))) {
            unreadable.append(id);
            continue;
        }
        invitation->setRowID(id);
        invitation->setRead(rows.getUInt(QStringLiteral("Read")) != 0);
        invitation->setServerMessageID(rows.getUInt(QStringLiteral("ServerMessageID")));
        m_Owner->addInvitation(invitation);
    }
    // Removed once the listing is done, not under its open statement.
    for (quint32 id : qAsConst(unreadable)) {
        ZQ_WARNING << "stored invitation" << id << "cannot be read and is removed";
        if (!api.deleteInvitation(id))
            ZQ_CRITICAL << "Unable to delete invitation" << id;
    }
    if (m_Owner->getInvitationCount() > 0)
        emit sSwitchBoard()->doGotNewInvitation(false);
}
