#pragma once

#include <QAtomicInteger>
#include <QByteArray>
#include <QObject>

#include "core/CTask.h"

class CArchiveManager;

// Keeps the version caches of all Spaces within the user's limit
// (version-cache-size): removes idle package logs and, while the cache is
// larger than the limit, whole packages, least recently accessed first and
// in three passes by eviction class, until the cache is down to the limit
// less a tenth. A cleanup the user started shortens the delays and the ages
// after which packages are evaluated again.
class CCleanupArchiveTask : public QObject, public CTask
{
    Q_OBJECT

public:
    static constexpr qint64 RetryCacheSizeMSecs = 120000;
    static constexpr qint64 IdleMSecs = 300000;
    static constexpr qint64 BusyMSecs = 60000;
    static constexpr qint64 UserBusyMSecs = 5000;
    static constexpr int BatchSize = 1000;

    explicit CCleanupArchiveTask(CArchiveManager *manager);
    ~CCleanupArchiveTask() override;

    void performTask() override;
    void calculateAmountToFree();
    bool process();
    // The eviction class of a package, or its status unchanged while it
    // need not be evaluated.
    int evaluatePackage(const QByteArray &resourceID, int status, double accessTime);

    void setUserRequested(bool on) { m_UserRequested.storeRelease(on ? 1 : 0); }
    bool isUserRequested() const { return m_UserRequested.loadAcquire() != 0; }
    qint64 getFreed() const { return m_Freed.loadAcquire(); }
    qint64 getAmount() const { return m_Amount.loadAcquire(); }

private:
    bool canGoOn() { return canContinue(false, true); }
    void removeIdlePackageLogs();
    // One pass: false when a status could not be stored or a package not removed.
    bool runPass(int pass, qint64 cutOff);

    QAtomicInteger<int> m_UserRequested { 0 };
    QAtomicInteger<qint64> m_Freed { 0 };
    QAtomicInteger<qint64> m_Amount { 0 };
    CArchiveManager *m_Manager;
};
