#pragma once

#include <QObject>

class CContextMenu;

// Installed on every action of the main window: a shortcut runs its action
// only when the action is valid for the current view and selection. Between
// uses the action stays enabled.
class CActionEventFilter : public QObject
{
    Q_OBJECT

public:
    CActionEventFilter(CContextMenu *contextMenu, QObject *parent);

    bool eventFilter(QObject *object, QEvent *event) override;

private:
    CContextMenu *m_ContextMenu;
};
