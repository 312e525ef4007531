#pragma once

#include <QPointer>
#include <QTreeView>

class CFileSortProxy;

// The tree view of the Spaces view. So far a plain tree view that knows the
// sort proxy it shows; drop rules, key routing and state pictures come with
// the view's own work.
class CTreeViewFiles : public QTreeView
{
    Q_OBJECT

public:
    explicit CTreeViewFiles(QWidget *parent = nullptr);

    void setSortProxy(CFileSortProxy *proxy);
    CFileSortProxy *sortProxy() const;

signals:
    // A context menu was asked for at the position, with these modifiers held.
    void customContextMenuRequested(const QPoint &position, Qt::KeyboardModifiers modifiers);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    QPointer<CFileSortProxy> m_Proxy;
};
