#pragma once

#include <QFrame>
#include <QList>

// The invitation page of the main window (answering invitations, restoring
// and recovering Spaces). Its form and the work of each mode come with the
// invitation work.
class CDialogInvitation : public QFrame
{
    Q_OBJECT

public:
    // 0 none, 1 pending invitations, 2 Spaces to restore.
    enum Mode { M_None = 0, M_Invitations = 1, M_Restore = 2 };

    explicit CDialogInvitation(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());

    void setMode(int mode) { m_Mode = mode; }
    int mode() const { return m_Mode; }
    // The Spaces to restore, shown from the first one.
    void setInvitations(const QList<qint32> &spaceIDs) { m_SpaceIDs = spaceIDs; }
    const QList<qint32> &invitations() const { return m_SpaceIDs; }

private:
    int m_Mode = M_None;
    QList<qint32> m_SpaceIDs;
};
