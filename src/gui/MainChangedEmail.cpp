/*
 * Both overrides write to the same label of the main form, so a later text replaces an earlier
 * one, error or not.
 */
#include "gui/MainChangedEmail.h"

#include "app/GuiGlobal.h"
#include "gui/CElidedLabel.h"
#include "gui/CMainFormBase.h"
#include "gui/Ui_frmKorvalinkMain.h"

void MainChangedEmail::showMessage(const QString &text)
{
    sMainFormBase()->getUi()->lblUserSubline->setText(text);
}

void MainChangedEmail::showError(const QString &text)
{
    sMainFormBase()->getUi()->lblUserSubline->setText(text);
}
