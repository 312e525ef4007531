#include "gui/CClickableLabel.h"

CClickableLabel::CClickableLabel(QWidget *parent)
    : CClickableWidget<QLabel>(parent)
{
}
