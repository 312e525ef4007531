#pragma once

#include <QList>
#include <QObject>
#include <QPoint>

#include "kernel/CKernel.h"

class CActionValidator;
class CUserContextMenuHandler;
class QAbstractItemModel;
class QAction;
class QHeaderView;
class QMenu;

namespace Ui {
class frmKorvalinkMain;
}

// Decides which of the main window's actions are enabled and builds the
// window's context menus. A menu's actions are validated just before it
// opens and enabled again when it closes (except those of the member tool
// bar), so that their shortcuts keep working; a single action is validated
// on demand (shortcuts, slots that act, the tray). One per main window.
class CContextMenu : public QObject, public CGuiKernel
{
    Q_OBJECT

public:
    CContextMenu(Ui::frmKorvalinkMain *ui, QObject *parent = nullptr);
    ~CContextMenu() override;

    // Enables or disables each action by the rules for the current view and
    // selection; sets the Space texts in the Spaces view.
    virtual void checkActions(const QList<QAction *> &actions);
    // Validates the one action; whether it came out enabled.
    bool validateSingleAction(QAction *action);
    // Enables every action of the list except separators and the actions of
    // the member tool bar.
    void enableActions(const QList<QAction *> &actions);
    // The rule of one action over an item validator and a version validator.
    bool isActionEnabled(QAction *action, const CActionValidator &item, const CActionValidator &versions) const;

    CUserContextMenuHandler *userContextMenuHandler() const { return m_UserContextMenuHandler; }

    // The column chooser of a list view's header; column 0 is never offered.
    static void showHeaderContextMenu(QAbstractItemModel *model, QHeaderView *header);

public slots:
    void onCheckEditActions();
    void onEnableEditActions();
    void onCheckExtendedActions();
    void onEnableExtendedActions();
    void onCheckExtrasActions();
    void onEnableExtrasActions();
    void onCheckFileActions();
    void onEnableFileActions();
    void onCheckSpaceActions();
    void onEnableSpaceActions();
    void onCheckVersionsActions();
    void onEnableVersionsActions();
    void onCheckHelpActions();
    void onEnableHelpActions();
    void onCustomFileContextMenu(const QPoint &position, Qt::KeyboardModifiers modifiers);
    void onCustomVersionContextMenu(const QPoint &position);
    void onCustomUserContextMenuRequested(const QPoint &position);

private:
    void connectMenu(QMenu *menu, void (CContextMenu::*checkSlot)(), void (CContextMenu::*enableSlot)());
    void checkSpacesView(const QList<QAction *> &actions);
    void checkOtherView(const QList<QAction *> &actions, const QList<QAction *> &allowed, bool inviteStep);
    void setSpaceTexts();
    bool isAccountDisabled() const;
    bool isOpenWhenAccountDisabled(QAction *action) const;
    bool ruleOf(QAction *action, const CActionValidator &item, const CActionValidator &versions) const;
    // Fills the file-tree menu for the current selection (before validation).
    void buildFileContextMenu();
    bool buildUserContextMenu(QMenu &menu);

    Ui::frmKorvalinkMain *m_Ui;
    QMenu *m_FileContextMenu;
    CUserContextMenuHandler *m_UserContextMenuHandler;
};
