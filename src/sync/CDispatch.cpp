/*
 * Answers a packet by updating the engine's watchers; both arguments go unused.
 */
#include "sync/CDispatch.h"

#include "sync/CFileSystemWatcherEngine.h"

bool CDispatch::process(quint32 completionKey, quint32 bytesTransferred)
{
    Q_UNUSED(completionKey);
    Q_UNUSED(bytesTransferred);
    m_Engine->updateWatchers();
    return true;
}
