#include "app/CMainController.h"

#include "threading/logging/CLogStream.h"

CMainController::CMainController(QObject *parent)
    : QObject(parent)
{
}

bool CMainController::checkSpaceOnline(quint32 spaceID)
{
    Q_UNUSED(spaceID)
    return true;
}

void CMainController::archiveSpaces(const QSet<quint32> &spaceIDs)
{
    if (!spaceIDs.isEmpty())
        ZQ_INFO << "archiving Spaces is not available yet:" << spaceIDs.size();
}

void CMainController::removeSpacesWithoutLeaving(const QSet<quint32> &spaceIDs, bool warn)
{
    Q_UNUSED(warn)
    if (!spaceIDs.isEmpty())
        ZQ_INFO << "removing Spaces is not available yet:" << spaceIDs.size();
}

void CMainController::deleteSpaces(const QSet<quint32> &spaceIDs)
{
    if (!spaceIDs.isEmpty())
        ZQ_INFO << "deleting Spaces is not available yet:" << spaceIDs.size();
}
