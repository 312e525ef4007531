#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include "core/CPublish.h"
#include "core/CTask.h"
#include "db/CDBVersion.h"

class CEvent;
class CSpace;
class CSpaceManager;

// Publishes versions on the servers of the Spaces and withdraws them again.
// Each run visits the tbl_publishedversion rows of all Spaces, performs the
// step a row's phase asks for and moves the row on by compare-and-set, so
// that every transition happens once whoever races for it. Owned by the
// Space registry, which runs init at start and schedules the task.
class CPublishTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr qint64 NoRowsDelayMSecs = 60000;
    static constexpr qint64 WaitingDelayMSecs = 20000;

    // One row of tbl_publishedversion as a run reads it.
    struct Row
    {
        quint32 id = 0;
        quint32 spaceID = 0;
        quint32 fileID = 0;
        quint32 versionID = 0;
        QByteArray resourceID;
        int phase = 0;
        double publishTime = 0;
        QString publishName;
        QByteArray publishEvent;
    };

    explicit CPublishTask(CSpaceManager *manager);
    ~CPublishTask() override;

    // Start-up repair of the rows left in Downloading.
    void init();
    void performTask() override;

    void handleNewPublish(const Row &row, bool *stop);
    void handleRemovePublish(const Row &row, bool *stop);
    bool commitPhase(const Row &row, CPublish::Phase phase, CEvent &event, const CSpace &space);
    void handleDeletePublish(const Row &row, bool *stop);
    void handleRemoveSynced(const Row &row);

    // The downloader's word that a resource arrived (or not): the rows that
    // wait for it move to New (and the task runs at once) or DownloadFailed.
    // True when its transaction committed.
    static bool downloadFinished(const QByteArray &resourceID, bool success);

    // What a published path may be made of. Names and folders come from
    // other members' events: a name is one plain component, a folder a
    // global id.
    static bool isSafePublishName(const QString &name);
    static bool isSafePublishFolder(const QString &folder);

signals:
    void versionEntryChanged(CDBVersion entry);

private:
    QList<Row> readRows(const QList<int> &phases) const;
    // Logs a "[Warning]" and answers false for a path never to be sent.
    static bool checkPublishedPath(const Row &row, const QString &folder);

    CSpaceManager *m_Manager;
};
