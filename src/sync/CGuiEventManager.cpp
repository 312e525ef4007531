#include "sync/CGuiEventManager.h"

#include "core/CGlobal.h"
#include "core/CSpaceManager.h"

CGuiEventManager::CGuiEventManager(quint32 spaceID)
    : m_SpaceID(spaceID)
{
}

void CGuiEventManager::clear()
{
    QMutexLocker locker(&m_Mutex);
    m_WaitForDownloadEvents.clear();
    m_DownloadResourceIDs.clear();
}

bool CGuiEventManager::waitForDownload(const CEvent &event, const QByteArray &resourceID)
{
    QMutexLocker locker(&m_Mutex);
    if (!sSpaceManager()->addDownload(resourceID, true, m_SpaceID))
        return false;
    const quint32 eventID = event.getUInt(CEvent::AK_EventID);
    if (!m_WaitForDownloadEvents.contains(eventID)) {
        m_WaitForDownloadEvents.insert(eventID, event);
        m_DownloadResourceIDs.insert(eventID, resourceID);
    }
    return true;
}

QMap<quint32, QByteArray> CGuiEventManager::getDownloadResourceIDs() const
{
    QMutexLocker locker(&m_Mutex);
    return m_DownloadResourceIDs;
}

bool CGuiEventManager::hasEvents(int which) const
{
    QMutexLocker locker(&m_Mutex);
    return (which == 0 || which == 2) && !m_WaitForDownloadEvents.isEmpty();
}
