/*
 * Gives the base thread class its name and adds no work.
 */
#include "gui/CZQLogFilesSenderThread.h"

CZQLogFilesSenderThread::CZQLogFilesSenderThread()
    : CBasicThread(true, QStringLiteral("CZQLogFilesSenderThread::CZQLogFilesSenderThread"))
{
}
