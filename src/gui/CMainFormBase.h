#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <memory>
#include <vector>

#include <QPointer>

#include "gui/CColoredFilterWidgetsManager.h"

class CDiskFreeSpaceWarning;
class CContextMenu;
class CGuiEventsProgressList;
class CSideWindowSharedSpaceInfo;
class CTreeViewFiles;
class CVersionModel;

namespace Ui {
class frmKorvalinkMain;
}

// The main window. Its constructor builds the form (frmKorvalinkMain) with
// the window itself; the window shows the view on top of its view stack.
class CMainFormBase : public QMainWindow
{
    Q_OBJECT

public:
    // The views of the view stack: 0 Spaces, 1 members, 2 activity, the
    // hint pages from 3 on (8 the invitation list).
    enum MainViewId {
        MV_Spaces = 0,
        MV_Members = 1,
        MV_Messages = 2,
        MV_Information = 3,
        MV_InvitationProgress = 4,
        MV_NoInvitations = 5,
        MV_SpaceLimitReached = 6,
        MV_Recover = 7,
        MV_InvitationList = 8,
        MV_NoDiskFreeSpace = 10,
    };

    explicit CMainFormBase(QWidget *parent = nullptr);
    ~CMainFormBase() override;

    Ui::frmKorvalinkMain *getUi() const { return m_Ui; }

    // The shown view: the top of the view stack, -1 when it is empty.
    int currentViewID() const;
    const QList<int> &viewStack() const { return m_ViewStack; }
    void clearViewStack();
    void pushView(int viewID);
    // Shows the view on top of the stack (an empty stack, -1 and 0 the
    // Spaces view), then tells the history controller.
    void updateCurrentView();

    // The search widgets of a view (0, 1, 2), coloured while a filter is on.
    CColoredFilterWidgetsManager &filterWidgetsManager(int viewID);

    void setDelayedFileCount(int count);
    int delayedFileCount() const { return m_DelayedFileCount; }

    // What the file-tree controller works with: the form's tree and version
    // list, the one "Operations in progress" window (it lives as long as the
    // main window) and the Space information pane.
    CTreeViewFiles *treeViewFiles();
    CVersionModel *versionModel();
    CGuiEventsProgressList *progressList() const { return m_GuiEventsProgressList.get(); }
    CSideWindowSharedSpaceInfo *sharedSpaceInfo();
    // The coloured-filter manager of the Spaces view (view 0).
    CColoredFilterWidgetsManager *spacesFilterManager() { return &filterWidgetsManager(MV_Spaces); }
    // Lists the Spaces for restoring (so far it keeps the list; the
    // invitation page fills it with the window's work).
    void showRecoverView(const QList<quint32> &spaceIDs);
    QList<quint32> recoverSpaceIDs() const { return m_RecoverSpaceIDs; }
    // Removes a hint view (its last entry when on top, else its first) and
    // shows the new top.
    void closeView(int viewID);

    // Action enablement and the context menus of the window.
    CContextMenu *contextMenu() const { return m_ContextMenu; }

public slots:
    // Draws the user's attention: a hidden window is shown minimised, then
    // the window flashes.
    void onAlertMainWindow();
    // The low-disk-space page follows the disk-space check.
    void onDiskFreeSpaceWarningsChanged();
    // Hides the window and quits the program.
    void onExitClicked();

protected:
    void changeEvent(QEvent *event) override;

private:
    void showTopPage(const char *pageName);

    Ui::frmKorvalinkMain *m_Ui;
    QList<int> m_ViewStack;
    QHash<int, CColoredFilterWidgetsManager> m_FilterWidgetsManagers;
    int m_DelayedFileCount = 0;
    std::unique_ptr<CGuiEventsProgressList> m_GuiEventsProgressList;
    CSideWindowSharedSpaceInfo *m_SharedSpaceInfo = nullptr;
    QList<quint32> m_RecoverSpaceIDs;
    QPointer<CDiskFreeSpaceWarning> m_DiskFreeSpaceWarning;
    CContextMenu *m_ContextMenu = nullptr;
};
