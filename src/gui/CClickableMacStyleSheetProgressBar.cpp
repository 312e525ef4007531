/*
 * Forwards the inner filter's clicks to the progress bar's own signals, queued by passClicks().
 */
#include "gui/CClickableMacStyleSheetProgressBar.h"

CClickableMacStyleSheetProgressBar::CClickableMacStyleSheetProgressBar(QWidget *parent)
    : CClickableWidget<CMacStyleSheetProgressBar>(parent)
{
    passClicks(this, &CClickableMacStyleSheetProgressBar::clicked, &CClickableMacStyleSheetProgressBar::doubleClicked);
}
