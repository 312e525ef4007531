/*
 * Implements a pause as a state whose single-shot timer emits succeeded(); the pause grows with
 * every entry until resetRetryCounts() is called.
 */
#include "transfer/CWebDavSleepStage.h"

#include <QAtomicInt>

namespace {
// Shared by all sleep stages of the process, hence atomic.
QAtomicInt g_UnitMSecs(CWebDavSleepStage::DefaultUnitMSecs);
}

CWebDavSleepStage::CWebDavSleepStage(QState *parent)
    : CProtocolTransferStage(parent)
{
    m_Timer.setSingleShot(true);
    connect(&m_Timer, &QTimer::timeout, this, &CProtocolTransferStage::succeeded);
}

void CWebDavSleepStage::setUnitMSecs(int msecs)
{
    g_UnitMSecs.storeRelaxed(msecs > 0 ? msecs : DefaultUnitMSecs);
}

int CWebDavSleepStage::unitMSecs()
{
    return g_UnitMSecs.loadRelaxed();
}

void CWebDavSleepStage::resetRetryCounts()
{
    CProtocolTransferStage::resetRetryCounts();
    m_Counter = 0;
}

void CWebDavSleepStage::onEntry(QEvent *event)
{
    CProtocolTransferStage::onEntry(event);
    // The counter is raised afterwards: at the default unit the third entry waits 2 * 2 * 1000 =
    // 4000 ms.
    m_Timer.start(m_Counter * m_Counter * unitMSecs());
    ++m_Counter;
}

void CWebDavSleepStage::onExit(QEvent *event)
{
    // A stage left early must not emit succeeded() later.
    m_Timer.stop();
    CProtocolTransferStage::onExit(event);
}
