/*
 * Keeps one collecting flag per thread, which a scope saves on entry and puts back on exit.
 */
#include "threading/logging/CLogBatch.h"

#include "threading/logging/CLog.h"

namespace {

thread_local bool t_Collecting = false;

} // namespace

CLogBatch::CLogBatch(Mode mode)
    : m_WasCollecting(t_Collecting)
{
    if (m_WasCollecting && mode == WriteAtOnce)
        flush();
    t_Collecting = mode == Collect;
}

CLogBatch::~CLogBatch()
{
    // A Collect scope inside a WriteAtOnce scope also flushes here.
    if (t_Collecting && !m_WasCollecting)
        flush();
    t_Collecting = m_WasCollecting;
}

void CLogBatch::flush()
{
    CLog::writeCollected();
}

bool CLogBatch::isCollecting()
{
    return t_Collecting;
}
