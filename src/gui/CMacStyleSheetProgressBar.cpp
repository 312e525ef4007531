/*
 * Passes the parent on to QProgressBar and adds nothing else.
 */
#include "gui/CMacStyleSheetProgressBar.h"

CMacStyleSheetProgressBar::CMacStyleSheetProgressBar(QWidget *parent)
    : QProgressBar(parent)
{
}
