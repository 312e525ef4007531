#include "gui/CClickableMacStyleSheetProgressBar.h"

CClickableMacStyleSheetProgressBar::CClickableMacStyleSheetProgressBar(QWidget *parent)
    : CClickableWidget<CMacStyleSheetProgressBar>(parent)
{
}
