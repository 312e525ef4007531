#pragma once

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSet>
#include <QString>

#include "events/CEvent.h"
#include "events/CGuiEventEntry.h"

class CSpace;

// The queue of the operations the user started in the GUI for one Space
// (moves, renames, trashing, restoring, publishing, comments, imports and
// exports...). The event generator hands in the events of one user action,
// all with the origin EO_Gui and one AK_EventGroupGlobalID; the
// synchroniser task takes them in ascending AK_EventID before any incoming
// event. An event whose version content must be downloaded first waits
// until the downloader reports that content. Progress reaches the GUI per
// event and per group; when a group's last event is finished the GUI's path
// locks of the group are released. Nothing of this is stored: queued events
// are lost when the program ends.
//
// Every operation holds the (not recursive) mutex for its whole run and
// opens its database transactions inside it; signals are emitted under it
// and reach the hub through queued connections.
class CGuiEventManager : public QObject
{
    Q_OBJECT

public:
    enum Which { WE_Any = 0, WE_Queued = 1, WE_Waiting = 2 };

    explicit CGuiEventManager(CSpace *space);
    ~CGuiEventManager() override;

    // Queues the events of one user action; items of another Space are
    // refused. When the history records of the call cannot be committed,
    // its events are finished with false at once.
    void addEvents(const CGuiEventEntryList &items);
    int getEventCount() const;
    // 0: queued or waiting events exist, 1: queued ones, 2: waiting ones.
    bool hasEvents(int which) const;
    // Takes the queued event with the lowest id (ET_EndOfStream when none)
    // and reports it as started.
    CEvent getNextEvent();
    void eventProcessed(const CEvent &event, bool result);
    // Queues the download of the resource (downloader triggered) and parks
    // the event until it is there; an event already waiting keeps its first
    // resource. False when the download cannot be queued.
    bool waitForDownload(const CEvent &event, const QByteArray &resourceID);
    // The downloader finished the resource: its waiting events are queued
    // again, or finished with false when the download failed.
    void downloadFinished(const QByteArray &resourceID, bool success);
    // Parks an event whose cause of failure may pass (a full disk) until
    // requeueRetries; it stays unfinished meanwhile.
    void retryLater(const CEvent &event);
    // Queues the parked events again; true when there were any.
    bool requeueRetries();
    bool hasRetries() const;
    // The GUI's abort: the events are finished with false.
    void abortEvents(const CGuiEventEntryList &items);
    // Finishes every queued, waiting and parked event with false.
    void clear();
    // The progress text of an event.
    QString getDisplayInfo(const CEvent &event) const;

    quint32 getSpaceID() const;
    // The resource each waiting event waits for, by event id.
    QMap<quint32, QByteArray> getDownloadResourceIDs() const;

signals:
    void doGuiEventProcessingStarted(QByteArray eventGroupGlobalID, quint32 guiEventID, QString displayInfo);
    void doGuiEventProcessingFinished(QByteArray eventGroupGlobalID, quint32 eventID, bool result);
    void doGuiEventProcessingWaitForDownload(QByteArray eventGroupGlobalID, quint32 eventID);
    void doGuiEventGroupProcessingFinished(QByteArray eventGroupGlobalID);

private:
    bool addEvent(const CEvent &event, int historyValue);
    // Takes the event out of every map, completes its history record unless
    // told not to, and reports it finished.
    void finishEvent(CEvent event, bool result, bool completeHistory = true);
    void addGroupEvent(const QByteArray &groupID, quint32 eventID);
    void removeGroupEvent(const QByteArray &groupID, quint32 eventID);

    mutable QMutex m_Mutex;
    QMap<quint32, CEvent> m_Events;
    QMap<quint32, CEvent> m_WaitForDownloadEvents;
    QMap<quint32, QByteArray> m_DownloadResourceIDs;
    QMap<quint32, CEvent> m_RetryEvents;
    CSpace *const m_Space;
    QMap<QByteArray, QSet<quint32>> m_EventGroups;
};
