#pragma once

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QTreeView>

#include "kernel/CKernel.h"

class CFileModelItemBase;
class CFileSortProxy;
class QDropEvent;

// The tree view of the Spaces view. Beyond a plain tree view it decides for
// every drag position whether and how a drop is taken and draws its own drop
// indicator, routes Copy and Paste to the file-model controller, shows a
// state picture in its background and offers a column menu on its header.
// What a drop does is the file model's business.
class CTreeViewFiles : public QTreeView, public CGeneral
{
    Q_OBJECT

public:
    enum Background {
        BG_None = 0,
        BG_SyncOff = 1,
        BG_Error = 2,
        BG_Busy = 4,
        BG_NoDiskFreeSpace = 8,
    };
    Q_ENUM(Background)

    explicit CTreeViewFiles(QWidget *parent = nullptr);

    void setSortProxy(CFileSortProxy *proxy);
    CFileSortProxy *sortProxy() const;
    // Makes the index current and selected and reports it as clicked.
    void selectIndex(const QModelIndex &index);
    int background() const { return m_Background; }
    // Where the state picture may be drawn: the viewport below the last row.
    QRect freeArea() const;
    QRect dropIndicator() const { return m_DropIndicator; }

signals:
    // A context menu was asked for at the global position, with these
    // modifiers held.
    void customContextMenuRequested(const QPoint &position, Qt::KeyboardModifiers modifiers);

public slots:
    void setMainBackground(CTreeViewFiles::Background flag);
    void resetMainBackground(CTreeViewFiles::Background flag);
    void refreshMainBackground();
    void onHeaderViewContextMenurequested();

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    // Copy and Paste are the view's own keys while it has the focus, ahead
    // of the window's actions with the same shortcuts.
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    // Sets the event's drop action; the source index under the cursor.
    QModelIndex checkDrop(QDropEvent *event);
    Qt::DropAction internalDropAction(QDropEvent *event, CFileModelItemBase *target);
    Qt::DropAction outsideDropAction(QDropEvent *event, CFileModelItemBase *target);
    // Whether a dragged folder would go into itself or below itself.
    static bool dropsFolderIntoItself(const QList<quint32> &fileIDs, CFileModelItemBase *target);
    // The state picture, centred in the free area and made smaller to fit
    // it; not drawn where too little room is left.
    void paintStatePicture();

    QPointer<CFileSortProxy> m_Proxy;
    QRect m_DropIndicator;
    int m_Background = BG_None;
    QPixmap m_StatePicture;
};
