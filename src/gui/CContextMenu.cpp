#include "gui/CContextMenu.h"

CContextMenu::CContextMenu(Ui::frmKorvalinkMain *form, QObject *parent)
    : QObject(parent)
    , m_Form(form)
{
}

void CContextMenu::checkActions(const QList<QAction *> &actions)
{
    Q_UNUSED(actions);
}

void CContextMenu::validateSingleAction(QAction *action)
{
    checkActions({ action });
}
