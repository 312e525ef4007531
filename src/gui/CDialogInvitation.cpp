#include "gui/CDialogInvitation.h"

CDialogInvitation::CDialogInvitation(QWidget *parent, Qt::WindowFlags flags)
    : QFrame(parent, flags)
{
}
