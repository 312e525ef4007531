#include "RegServerCom/CHosting.h"

#include <QMutex>

#include "threading/logging/CLogStream.h"

namespace {

QMutex handlerMutex;
CHosting::NewSpaceHandler newSpaceHandler;
CHosting::SpaceStatisticHandler spaceStatisticHandler;

} // namespace

void CHosting::setNewSpaceHandler(NewSpaceHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    newSpaceHandler = std::move(handler);
}

int CHosting::newSpace(int deviceID, const CTransferUrl &url, int repositoryID, const QString &contract,
                       const QString &password, const QString &title, quint32 sizeEstimate,
                       const QString &serverKeyName, const QString &userName, const QString &email,
                       const QString &language, int endUserID, QString &reply)
{
    NewSpaceHandler handler;
    {
        QMutexLocker lock(&handlerMutex);
        handler = newSpaceHandler;
    }
    if (handler)
        return handler(deviceID, url, repositoryID, contract, password, title, sizeEstimate, serverKeyName,
                       userName, email, language, endUserID, reply);
    ZQ_CRITICAL << "newspace: the hosting service cannot be asked yet" << url;
    return NotSupported;
}

void CHosting::setSpaceStatisticHandler(SpaceStatisticHandler handler)
{
    QMutexLocker lock(&handlerMutex);
    spaceStatisticHandler = std::move(handler);
}

int CHosting::getSpaceStatistic(int deviceID, const CTransferUrl &url, const QString &spaceList,
                                QString &serverName, QString &reply)
{
    SpaceStatisticHandler handler;
    {
        QMutexLocker lock(&handlerMutex);
        handler = spaceStatisticHandler;
    }
    if (handler)
        return handler(deviceID, url, spaceList, serverName, reply);
    ZQ_CRITICAL << "getSpaceStatistic: the hosting service cannot be asked yet";
    return NotSupported;
}
