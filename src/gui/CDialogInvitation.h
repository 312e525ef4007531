#pragma once

#include <QFrame>

// The invitation page of the main window (answering invitations, restoring
// and recovering Spaces). Its form and modes come with the invitation work.
class CDialogInvitation : public QFrame
{
    Q_OBJECT

public:
    explicit CDialogInvitation(QWidget *parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
};
