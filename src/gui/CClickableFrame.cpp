#include "gui/CClickableFrame.h"

CClickableFrame::CClickableFrame(QWidget *parent)
    : CClickableWidget<QFrame>(parent)
{
}
