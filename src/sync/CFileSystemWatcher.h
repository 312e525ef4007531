#pragma once

#include <QList>
#include <QMutex>
#include <QtGlobal>

// The watcher component of the Space registry: one engine thread watches
// the folders of the Spaces that may be watched and feeds their change
// buffers. The engine comes with change detection; until then the component
// keeps its state and the Spaces whose runnability changed, so that the
// registry and the Spaces can already drive it.
class CFileSystemWatcher
{
public:
    CFileSystemWatcher() = default;
    ~CFileSystemWatcher();

    void start();
    void stop();
    bool isRunning() const;

    // Wakes the engine, which re-evaluates whether the Space is watched.
    void spaceRunnabilityChanged(quint32 spaceID);

    // The Spaces reported since the last call, oldest first.
    QList<quint32> takeRunnabilityChanges();

private:
    mutable QMutex m_Mutex;
    bool m_Running = false;
    QList<quint32> m_RunnabilityChanges;
};
