#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include "core/CHistoryRecord.h"
#include "kernel/CKernel.h"

class CHistoryMessage;
class CHistoryInspectorEventBase;

// The details pane beside the activity table: one row per history record,
// for one selected message its records, for several the first record of
// each, at most MaxRows. Every call of showMessages builds all rows anew
// in a fresh container of the main window's scroll area; between calls
// updateProgress adjusts only the progress widgets. Owned by the history
// controller; GUI thread only.
class CSideWindowHistoryInspector : public QObject, public CGeneral, public CGuiKernel
{
    Q_OBJECT

public:
    static const int MaxRows = 40;

    CSideWindowHistoryInspector();

    // newSelection false keeps the horizontal scroll position of the rows.
    void showMessages(const QList<quint32> &messageIDs, bool newSelection);
    void updateProgress();

    // A row without parent for the record, or null for an event type the
    // pane does not show.
    static CHistoryInspectorEventBase *createEventWidget(bool byCreationTime, bool showSpace, bool showPath,
                                                        const CHistoryRecordPtr &record);
    // True when two file records of the message have subjects that differ
    // only in letter case.
    static bool hasSubjectCaseConflict(CHistoryMessage &message);

    QString title() const { return m_Title; }
    QList<quint32> shownMessageIDs() const { return m_MessageIDs; }
    bool lastWasNewSelection() const { return m_NewSelection; }

private:
    QString m_Title;
    QList<quint32> m_MessageIDs;
    bool m_NewSelection = false;
};
