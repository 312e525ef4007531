#include "gui/CSideWindowHistoryInspector.h"

void CSideWindowHistoryInspector::showMessages(const QList<quint32> &messageIDs, bool newSelection)
{
    m_MessageIDs = messageIDs;
    m_NewSelection = newSelection;
}

void CSideWindowHistoryInspector::updateProgress()
{
}
