/*
 * Chains test steps into a state machine and judges them together once its final state is reached.
 * The steps are found as child objects, so the order of their creation is also the order in which
 * they are linked.
 */
#include "transfer/CWebDavTestStage.h"

#include "threading/logging/CLogStream.h"

CWebDavTestStage::CWebDavTestStage(const QString &name, int offset)
    : m_Offset(offset)
{
    setObjectName(name);
    connect(this, &QState::finished, this, &CWebDavTestStage::onFinished);
}

QList<CWebDavTestStep *> CWebDavTestStage::getSteps() const
{
    return findChildren<CWebDavTestStep *>();
}

void CWebDavTestStage::link(CWebDavTestStep *step, CWebDavTestStep *previous, QAbstractState *failureTarget,
                            QAbstractState *retryTarget)
{
    const bool connected = bool(connect(step, &CWebDavTestStep::progress, this, &CWebDavTestStage::onProgress));
    ZQ_ASSERT(connected);
    // The targets belong to the previous step, not to the new one. A first step therefore ignores
    // them, and the last one needs its own call of linkLast().
    if (!previous)
        setInitialState(step);
    else
        linkLast(previous, step, failureTarget, retryTarget);
}

void CWebDavTestStage::linkLast(CWebDavTestStep *step, QAbstractState *succeededTarget,
                                QAbstractState *failureTarget, QAbstractState *retryTarget)
{
    if (succeededTarget)
        step->addTransition(step, &CWebDavTestStep::succeeded, succeededTarget);
    if (failureTarget)
        step->addTransition(step, &CWebDavTestStep::failed, failureTarget);
    // qOverload<>() picks the signal without arguments, as retry(bool) has the same name.
    if (retryTarget)
        step->addTransition(step, qOverload<>(&CWebDavTestStep::retry), retryTarget);
}

void CWebDavTestStage::onEntry(QEvent *event)
{
    m_Succeeded = false;
    QState::onEntry(event);
}

void CWebDavTestStage::onExit(QEvent *event)
{
    QState::onExit(event);
}

void CWebDavTestStage::onFinished()
{
    for (const CWebDavTestStep *step : getSteps()) {
        // A step still at -1 was skipped or had no reply judged, so reaching the final state is
        // not enough to pass.
        if (step->testResult().status == -1 || !step->testResult().succeeded) {
            m_Succeeded = false;
            emit failed();
            return;
        }
    }
    m_Succeeded = true;
    emit succeeded();
}

void CWebDavTestStage::onProgress(int value, QString text)
{
    // With an offset of 5, step 2 reports 7.
    emit progress(m_Offset + value, text);
}
