#pragma once

#include <QList>
#include <QObject>

// The activity details pane. Its rows come with the pane's own work; so far
// it keeps the messages it was last asked to show.
class CSideWindowHistoryInspector : public QObject
{
    Q_OBJECT

public:
    CSideWindowHistoryInspector() = default;

    // newSelection false keeps the horizontal scroll position of the rows.
    void showMessages(const QList<quint32> &messageIDs, bool newSelection);
    void updateProgress();

    QList<quint32> shownMessageIDs() const { return m_MessageIDs; }
    bool lastWasNewSelection() const { return m_NewSelection; }

private:
    QList<quint32> m_MessageIDs;
    bool m_NewSelection = false;
};
