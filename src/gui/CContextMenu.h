#pragma once

#include <QList>
#include <QObject>

class QAction;

namespace Ui {
class frmKorvalinkMain;
}

// The main window's context menus and the validation of its actions for the
// current view and selection. The menus and the validation rules come with
// the context-menu work; until then every action keeps its state.
class CContextMenu : public QObject
{
    Q_OBJECT

public:
    CContextMenu(Ui::frmKorvalinkMain *form, QObject *parent);

    // Brings the enabled state of the actions up to date.
    virtual void checkActions(const QList<QAction *> &actions);
    void validateSingleAction(QAction *action);

protected:
    Ui::frmKorvalinkMain *m_Form;
};
