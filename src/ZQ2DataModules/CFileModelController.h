#pragma once

#include <QByteArray>
#include <QItemSelection>
#include <QKeySequence>
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QSet>
#include <QString>

#include "ZQ2DataModules/CFileModelItemBase.h"
#include "kernel/CKernel.h"

class CDBFile;
class CFileModel;
class QAction;
class Ui_frmKorvalinkMain;
class CFileModelItemSpace;
class CFileSortProxy;
class CGenerateEvent;
class CGuiEventsFinishedTrigger;
class CMainController;
class CPathTooLongDelegate;
class CTreeViewFiles;
class QItemSelectionModel;

// The one controller of the file tree in the main window's Spaces view. It
// owns the file model and its sort proxy, sets them up on the window's tree
// view, reads the user's selection as items of a kind mask, keeps the side
// window and the version list in step with the current row, and turns the
// file and folder actions into GUI event groups for the progress list. It
// keeps no state between two slots. Made once by sFileModelController,
// which sets up the view. GUI thread only.
class CFileModelController : public QObject, public CGuiKernel
{
    Q_OBJECT

public:
    // Kind masks of selections.
    static constexpr int AllKinds = 253;
    static constexpr int SpaceFolderFile = 56;
    static constexpr int FolderFile = 48;
    static constexpr int FileOnly = 32;
    static constexpr qint32 HistoryJumpLimit = 20;

    CFileModelController();
    ~CFileModelController() override;

    void setupView();
    void releaseItems();

    CFileModel *fileModel() const { return m_FileModel; }
    CFileSortProxy *sortProxy() const { return m_FileSortProxy; }
    QItemSelectionModel *selectionModel() const { return m_SelectionModel; }

    QModelIndex mapIndex(const QModelIndex &index, bool *ok = nullptr) const;
    CFileModelItemBase *itemOfIndex(const QModelIndex &index) const;
    QModelIndexList getSelectedIndexes() const;
    QList<CFileModelItemBase *> getSelectedItems(int typeMask) const;
    bool readSelectedFiles(int typeMask, QList<CDBFile> &files) const;
    QSet<quint32> getSelectedSpaceIds() const;
    QSet<CFileModelItemSpace *> getSelectedSpaceItems() const;
    bool expandItem(CFileModelItemBase *item);
    void setFilterText(const QString &text);
    bool handleKeySequence(const QKeySequence &keySequence);
    QByteArray restoreMissingFiles(bool recursive, CGuiEventsFinishedTrigger *trigger = nullptr);
    // The main controller the Space actions hand on to; null restores the
    // program's own (sMainController).
    void setMainController(CMainController *controller) { m_MainController = controller; }

public slots:
    void onAddCommentToFile();
    void onCreateNewFolder();
    void onDeleteSelectedFileFinally();
    void onDeleteSelectedFileLocally();
    void onDeleteSelectedFileFolder();
    void onEmptyTrash();
    void onFileOpen();
    void onShowInFileSystem();
    void onUnpurge(bool recursive);
    void onUnpurge();
    void onFileOpenWith();
    void onGetFilePathForDownload();
    void onPublishVersion();
    void onRecoverFromTrash();
    void onRename();
    void onToggleFilterDelayedFiles(CFileModelItemBase::FilterType filter);
    // Space actions (CFileModelControllerSpaceActions.cpp).
    void onChangeSpaceTransferEnabled();
    void onGetSpaceForOwnInvitation();
    void onSendSpaceEMail();
    void onScanSelectedSpace();
    void onDownloadCurrentVersions();
    void onDownloadAllVersions();
    void onArchiveSelectedSpace();
    void onRestoreSelectedSpace();
    void onDeleteSelectedSpace();
    void onRefreshSpacePath();
    void onResolveConflict();
    void showHistoryMessageFile(quint32 fileId, qint32 limit);
    void showHistoryMessageFile(quint32 fileId);
    void showSpaceID(quint32 spaceID);
    // Also called by the model when a Space it did not show becomes known.
    void onSpaceAdded(quint32 spaceID);

protected slots:
    void onNodeCollapsed(QModelIndex index);
    void onDoubleClicked(QModelIndex index);
    void onCurrentChanged(QModelIndex current);
    void onSelectionChanged(QItemSelection deselected, QItemSelection selected);
    void onFilterUpdated();

private:
    // Makes the item current and selected as a click would.
    void selectItem(CFileModelItemBase *item);
    void showFirstSpaceInPane();
    // The file-system paths of the selected items inside their Spaces.
    QList<CPath> selectedPaths(int typeMask) const;
    // Hands the group to the main window's progress list under the title.
    QByteArray handOver(CGenerateEvent &group, const QString &title, CGuiEventsFinishedTrigger *trigger = nullptr);
    CMainController *mainController() const;
    // Whether the window's rules allow the action (by object name) for the
    // selection now; logs a refusal.
    bool isActionAllowedNow(QAction *Ui_frmKorvalinkMain::*formAction) const;
    // The Space ids of the selected Space items, ascending.
    QList<quint32> selectedSpaceItemIds() const;

    CFileModel *m_FileModel = nullptr;
    CTreeViewFiles *m_TreeViewFiles = nullptr;
    CPathTooLongDelegate *m_PathTooLongDelegate = nullptr;
    QItemSelectionModel *m_SelectionModel = nullptr;
    CFileSortProxy *m_FileSortProxy = nullptr;
    CMainController *m_MainController = nullptr;
};
