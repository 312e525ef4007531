#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QString>

class CGenerateEvent;

// The "Operations in progress" window of the main window. This form takes a
// GUI event group and hands its events to the Spaces at once; the rows that
// follow each group come with the window's own work.
class CGuiEventsProgressList : public QDialog
{
    Q_OBJECT

public:
    CGuiEventsProgressList();

    // Hands the group's events to the Spaces and returns the group's global
    // id (the group takes a new one for its next events).
    QByteArray createProgressWidget(CGenerateEvent &group, QWidget *parent, const QString &title);

    // The global ids of the groups taken, oldest first.
    QList<QByteArray> getEventGroupGlobalIDs() const { return m_EventGroupGlobalIDs; }

private:
    QList<QByteArray> m_EventGroupGlobalIDs;
};
