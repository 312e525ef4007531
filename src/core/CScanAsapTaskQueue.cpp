/*
 * Hands the base queue its thread count, ScanAsap and name.
 */
#include "core/CScanAsapTaskQueue.h"

CScanAsapTaskQueue::CScanAsapTaskQueue()
    : CAsapTaskQueue(2, ScanAsap, QStringLiteral("SCANA"))
{
}
