#pragma once

#include <QList>
#include <QMainWindow>

class CColoredFilterWidgetsManager;
class CGuiEventsProgressList;
class CSideWindowSharedSpaceInfo;
class CTreeViewFiles;
class CVersionModel;

// The main window. So far it keeps the number of delayed files the file
// tree reports; the window's form and views come with their own classes.
class CMainFormBase : public QMainWindow
{
    Q_OBJECT

public:
    explicit CMainFormBase(QWidget *parent = nullptr);
    ~CMainFormBase() override;

    void setDelayedFileCount(int count);
    int delayedFileCount() const { return m_DelayedFileCount; }

    // ---- What the file-tree controller works with. Made on first use until
    // the window's form places them; the progress list lives as long as the
    // window.
    CTreeViewFiles *treeViewFiles();
    CVersionModel *versionModel();
    CGuiEventsProgressList *progressList();
    CSideWindowSharedSpaceInfo *sharedSpaceInfo();
    // The coloured-filter manager of the Spaces view (view 0).
    CColoredFilterWidgetsManager *spacesFilterManager();
    // Lists the Spaces for restoring (so far it keeps the list; the
    // invitation page comes with the window's form).
    void showRecoverView(const QList<quint32> &spaceIDs);
    QList<quint32> recoverSpaceIDs() const { return m_RecoverSpaceIDs; }
    // The ids of the views shown, the current one last (the window's views
    // fill it; empty means the Spaces view).
    QList<int> viewStack() const { return m_ViewStack; }
    // ----

private:
    int m_DelayedFileCount = 0;

    // ---- file-tree controller's views
    CTreeViewFiles *m_TreeViewFiles = nullptr;
    CVersionModel *m_VersionModel = nullptr;
    CGuiEventsProgressList *m_ProgressList = nullptr;
    CSideWindowSharedSpaceInfo *m_SharedSpaceInfo = nullptr;
    CColoredFilterWidgetsManager *m_SpacesFilterManager = nullptr;
    QList<quint32> m_RecoverSpaceIDs;
    QList<int> m_ViewStack;
    // ----
};
