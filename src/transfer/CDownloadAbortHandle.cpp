/*
 * Passes a cancel on to the transfer, or does nothing once the QPointer has become null.
 */
#include "transfer/CDownloadAbortHandle.h"

#include "transfer/CHostTransfer.h"

CDownloadAbortHandle::CDownloadAbortHandle(CHostTransfer *transfer)
    : m_Transfer(transfer)
{
}

void CDownloadAbortHandle::abort()
{
    if (m_Transfer)
        m_Transfer->abort();
}
