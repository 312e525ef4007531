#pragma once

#include <QMap>
#include <QObject>
#include <QSharedPointer>
#include <QString>
#include <functional>

#include "core/CSpaceTask.h"
#include "transfer/CTransferUrl.h"

class CSpace;

// Keeps the traffic and disk figures of the Spaces on the server of its
// Space up to date: asks the hosting service for all Spaces of that server
// whose figures are stale in one request, stores the figures in the Spaces,
// holds uploads back while the depot's disk is full and warns once when a
// Space comes near its traffic or disk limit.
class CStatisticsPollerTask : public QObject, public CSpaceTask
{
    Q_OBJECT

public:
    // The request: the statistics reply for the server Space ids of the
    // list, empty on failure; serverName is asked for when empty.
    using StatisticRequest =
        std::function<QString(const CTransferUrl &url, const QString &list, QString &serverName)>;

    static constexpr qint64 MinimumIntervalMSecs = 120000;
    // The server-status bit "Out of disk space on Server".
    static constexpr int OutOfDiskSpace = 0x10;
    // Above this share of a limit the user is warned.
    static constexpr double WarningPercent = 80.0;

    explicit CStatisticsPollerTask(quint32 spaceID);
    ~CStatisticsPollerTask() override;

    void performTask() override;
    bool canContinue(bool checkTimeout, bool yield) override;

    // Steps of one run: asks for the stale Spaces of the task Space's
    // server while goOn holds, and applies the reply. False when nothing
    // was asked or no reply came.
    bool poll(const QSharedPointer<CSpace> &taskSpace, const std::function<bool()> &goOn);
    void evaluateStatistics(const QString &reply);
    // The server Space ids of the last request, joined by ",".
    QString lastRequestList() const { return m_List; }

    // The wait before the next run for a Space's statistics interval.
    static qint64 nextRunDelay(qint64 statisticsInterval);
    // Whether used is more than 80 % of limit; a limit of 0 with any use is.
    static bool isNearMaximum(quint64 used, quint64 limit);

    // Replaces the request (tests; the transfer layer).
    static void setStatisticRequest(StatisticRequest request);

signals:
    void doSpaceTrafficOrUsageNearMaximum(quint32 spaceID, quint64 dtrafl, quint64 dtrafu, quint64 ddiscl,
                                          quint64 ddiscu);

private:
    void applyDiskState(const QSharedPointer<CSpace> &space, bool full);
    static QString requestStatistics(const CTransferUrl &url, const QString &list, QString &serverName);

    bool m_WarningPending = true;
    QMap<quint64, quint32> m_ServerSpaceIDs;
    QString m_List;
};
