#pragma once

#include <QObject>
#include <QRecursiveMutex>
#include <QString>

#include "sync/FileDelayType.h"

class CDelayedEventManagerPrivate;
class CEvent;
class CSpace;

// Keeps the remote changes of one Space in order when one of them cannot be
// applied yet. An incoming event the synchroniser answers with Delay moves
// from tbl_eventin into tbl_eventdelayed, and so does, without being tried,
// every later incoming event that touches the same file (file global id) or
// the same entry (parent path, name, trash state); the folders a move's
// delete path may remove count among the entries it touches. A folder move
// also waits behind what waits inside the folder it moves, and while it
// waits, so does every later event inside its old or new place. The delayed
// synchroniser retries them group by group and releases each through
// remove(); when the Space starts, initialize() returns them all to
// tbl_eventin under their former ids. The GUI learns which entries wait
// and why through the signals, which always carry the delay type
// FDT_RemoteEvent.
//
// Every public operation holds the recursive mutex for its whole run and
// opens its database transactions inside it; it is never held while the
// synchroniser applies an event.
class CDelayedEventManager : public QObject
{
    Q_OBJECT

public:
    explicit CDelayedEventManager(CSpace *space);
    ~CDelayedEventManager() override;

    // Whether an incoming event must wait behind delayed ones. Reads at most
    // one file row.
    bool hasToBeDelayed(const CEvent &event);
    // Moves an incoming event (AK_EventID: its tbl_eventin row) into
    // tbl_eventdelayed, one row per delay group it joins, and registers the
    // groups. True also when the event had been delayed before. False with
    // nothing changed when the event cannot form valid groups.
    bool add(const CEvent &event);
    // Releases a delayed event that was applied (AK_EventID: one of its
    // tbl_eventdelayed rows): all its rows go and its history record is
    // completed.
    bool remove(const CEvent &event);
    // Refreshes the shown keys and reasons of a delayed event before it is
    // tried again.
    bool update(const CEvent &event);
    // Returns every delayed event of the Space to tbl_eventin and forgets the
    // groups. `shared` false: no other thread can reach the manager yet (its
    // Space is being loaded, under the database lock), so its mutex, which
    // everyone else takes before the database, is left alone.
    bool initialize(bool shared = true);

    // The delay registry, for diagnostics and tests; read it under the mutex.
    const CDelayedEventManagerPrivate *registry() const { return d; }
    QRecursiveMutex *mutex() { return &m_Mutex; }

signals:
    void fileDelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                     ZQ::FileDelayType delayType);
    void fileUndelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                       ZQ::FileDelayType delayType);
    void fileAllUndelayed(quint32 spaceID, ZQ::FileDelayType delayType);

private:
    class CCollected;

    static bool passesTypeTest(const CEvent &event, bool acceptLocal);
    bool collect(const CEvent &event, CCollected &collected);
    bool collectForUpdate(const CEvent &event, CCollected &collected);
    bool addJoinedGroups(const CCollected &collected);
    quint32 spaceID() const;

    QRecursiveMutex m_Mutex;
    CDelayedEventManagerPrivate *d;
};
