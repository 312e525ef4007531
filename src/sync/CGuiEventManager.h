#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QtGlobal>

#include "events/CEvent.h"

// The queue of one Space's GUI-requested operations. The queue itself comes
// with the synchroniser; the Space already resets it with its run-time state,
// and the sync engine parks GUI events that wait for a download here.
class CGuiEventManager
{
public:
    explicit CGuiEventManager(quint32 spaceID);

    quint32 getSpaceID() const { return m_SpaceID; }
    // Discards the queued GUI events, finishing each.
    void clear();
    // 0: queued or waiting for a download, 1: queued, 2: waiting.
    bool hasEvents(int which) const;

    // Queues the download of the resource (downloader triggered) and parks
    // the event, by its AK_EventID, until it is there; an event already
    // waiting keeps its first resource. False when the download cannot be
    // queued.
    bool waitForDownload(const CEvent &event, const QByteArray &resourceID);
    // The resource each parked event waits for, by event id.
    QMap<quint32, QByteArray> getDownloadResourceIDs() const;

private:
    const quint32 m_SpaceID;
    mutable QMutex m_Mutex;
    QMap<quint32, CEvent> m_WaitForDownloadEvents;
    QMap<quint32, QByteArray> m_DownloadResourceIDs;
};
