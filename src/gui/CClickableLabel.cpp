/*
 * Forwards the inner filter's clicks to the label's own signals.
 */
#include "gui/CClickableLabel.h"

CClickableLabel::CClickableLabel(QWidget *parent)
    : CClickableWidget<QLabel>(parent)
{
    passClicks(this, &CClickableLabel::clicked, &CClickableLabel::doubleClicked);
}
