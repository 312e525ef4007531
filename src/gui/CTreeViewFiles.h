#pragma once

#include <QPointer>
#include <QTreeView>

class CFileSortProxy;

// The file tree of the Spaces view. Its background picture tells the state
// of the client (a style-sheet selector on "backgroundState"); its drag and
// drop come with the tree's own work; the form configures it.
class CTreeViewFiles : public QTreeView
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

    explicit CTreeViewFiles(QWidget *parent = nullptr);

    void setSortProxy(CFileSortProxy *proxy);
    CFileSortProxy *sortProxy() const;
    int mainBackground() const { return m_Background; }
    // The value of "backgroundState" for the highest flag present.
    static QString backgroundStateName(int flags);

public slots:
    void setMainBackground(CTreeViewFiles::Background flag);
    void resetMainBackground(CTreeViewFiles::Background flag);
    void refreshMainBackground();

private:
    QPointer<CFileSortProxy> m_Proxy;
    int m_Background = BG_None;
};
