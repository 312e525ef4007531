/*
 * Creates the signal hub and makes the types its signals carry known to Qt by name, which queued
 * connections need to copy arguments between threads.
 */
#include "core/CSwitchBoard.h"

#include "db/DBMetaTypes.h"
#include "core/TransferValueMetaTypes.h"

CSwitchBoard *sSwitchBoard()
{
    return CSwitchBoard::instance();
}

CSwitchBoard::CSwitchBoard()
{
    registerMetaTypes();
}

CSwitchBoard::~CSwitchBoard() = default;

void CSwitchBoard::registerMetaTypes()
{
    registerDBMetaTypes();
    qRegisterMetaType<CDBFile>("CDBFile");
    qRegisterMetaType<CDBVersion>("CDBVersion");
    qRegisterMetaType<QList<CDBFile>>("QList<CDBFile>");
    qRegisterMetaType<QList<CDBVersion>>("QList<CDBVersion>");
    // One type is registered under two names, because Qt looks types up by the spelling used in a
    // signature.
    qRegisterMetaType<ZQ::FileDelayType>("ZQ::FileDelayType");
    qRegisterMetaType<ZQ::FileDelayType>("FileDelayType");
    qRegisterMetaType<CInviteMemberList>("CInviteMemberList");
    qRegisterMetaType<QNetworkProxy>("QNetworkProxy");
    CNetworkState::registerMetaTypes();
    registerTransferValueMetaTypes();
}
