#pragma once

#include <QTimer>

#include "transfer/CProtocolTransferStage.h"

// Waits before the next request: 0 ms on its first entry in an operation,
// then 1, 4, 9, 16 ... units (the square of the number of earlier entries).
class CWebDavSleepStage : public CProtocolTransferStage
{
    Q_OBJECT

public:
    static constexpr int DefaultUnitMSecs = 1000;

    explicit CWebDavSleepStage(QState *parent);

    void resetRetryCounts() override;
    // Entries since the operation started.
    int entryCount() const { return m_Counter; }

    // Tests shorten the unit; 0 or less restores the default.
    static void setUnitMSecs(int msecs);
    static int unitMSecs();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    QTimer m_Timer;
    int m_Counter = 0;
};
