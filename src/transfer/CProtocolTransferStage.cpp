/*
 * Refills the retry budget of every step below a stage, nested ones included.
 */
#include "transfer/CProtocolTransferStage.h"

#include "transfer/CProtocolTransferStep.h"

void CProtocolTransferStage::resetRetryCounts()
{
    for (CProtocolTransferStep *step : findChildren<CProtocolTransferStep *>())
        step->resetRetryCount();
}
