#pragma once

#include <QString>
#include <functional>

#include "core/CTask.h"

class CRegServer;

// Keeps the client's view of its registration server current: at random
// intervals refreshes the list of registration servers (from the
// installation's list URL while the registration server keeps failing to
// give it), applies the URL and distributor the server names for this
// client and reads the account information again. Held by value by the
// client object, which schedules it while logged in.
class CRebalanceTask : public CTask
{
public:
    // Delays in whole minutes: First + R mod Span.
    static constexpr int FailedFirstMinutes = 10;
    static constexpr int FailedSpanMinutes = 20;
    static constexpr int NormalFirstMinutes = 60;
    static constexpr int NormalSpanMinutes = 180;

    explicit CRebalanceTask(CRegServer *owner);
    ~CRebalanceTask() override;

    void performTask() override;

    // The URL and distributor the current registration server names; false
    // when it gives no usable answer.
    bool getBalancedRegServerURL(QString &url, QString &distributor);

    // Runs in a row in which the registration server gave no list.
    int failureCount() const { return m_FailureCount; }
    // Tests draw the delays from a seeded source.
    void setRandomSource(std::function<quint32()> random) { m_Random = std::move(random); }
    static qint64 delayMSecs(quint32 random, int firstMinutes, int spanMinutes);

private:
    void scheduleAfter(int firstMinutes, int spanMinutes);
    void applyDistributor(const QString &distributor);

    CRegServer *const m_Owner;
    int m_FailureCount = 0;
    std::function<quint32()> m_Random;
};
