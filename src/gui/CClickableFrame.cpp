/*
 * Forwards the inner filter's clicks to the frame's own signals.
 */
#include "gui/CClickableFrame.h"

CClickableFrame::CClickableFrame(QWidget *parent)
    : CClickableWidget<QFrame>(parent)
{
    passClicks(this, &CClickableFrame::clicked, &CClickableFrame::doubleClicked);
}
