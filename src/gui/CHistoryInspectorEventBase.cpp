/*
 * Takes the history record's ID that subclasses act on.
 */
#include "gui/CHistoryInspectorEventBase.h"

CHistoryInspectorEventBase::CHistoryInspectorEventBase(qint32 historyID)
    : m_HistoryID(historyID)
{
}
