#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

// A row of the history inspector: one history record. The inspector fills
// its texts once and updates only its progress widgets afterwards.
class CHistoryInspectorEventBase : public QWidget
{
    Q_OBJECT

public:
    explicit CHistoryInspectorEventBase(qint32 historyID);

    qint32 historyID() const { return m_HistoryID; }

    virtual QProgressBar *getProgressBar() = 0;
    virtual QLabel *getProgressLabel() = 0;
    // Null for rows without one.
    virtual QPushButton *getPauseButton() = 0;

protected:
    qint32 m_HistoryID;
};
