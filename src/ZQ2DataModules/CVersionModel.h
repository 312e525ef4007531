#pragma once

#include <QList>
#include <QModelIndex>
#include <QTreeWidget>

#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"

// The versions of the file that is current in the file tree, one row per
// version (deleted and archived ones included), kept current from the signal
// hub. Its actions open, download, make current, delete and unpublish the
// selected versions, each as one GUI event group for the progress list.
// GUI thread only.
class CVersionModel : public QTreeWidget, public CGuiKernel
{
    Q_OBJECT

public:
    static constexpr int ColumnCount = 9;

    explicit CVersionModel(QWidget *parent = nullptr);

    // Shows the versions of a file; 0 shows none.
    void setFileID(quint32 fileID);
    quint32 currentFileID() const { return m_CurrentFileID; }
    QList<quint32> getSelectedVersionIDs() const;

public slots:
    void onVersionOpen();
    void onVersionOpenWith();
    void onVersionDownload();
    void onGetSelectedVersionForCurrent();
    void onGetSelectedVersionForDelete();
    void onGetSelectedVersionForUnPublish();

protected:
    void changeEvent(QEvent *event) override;

private slots:
    void onFileEntryChanged(CDBFile file);
    void onVersionEntryChanged(CDBVersion version);
    void onCurrentItemChanged(QTreeWidgetItem *item);
    void onHeaderViewContextMenurequested();

private:
    void openVersions(bool withApplication);

    quint32 m_CurrentFileID = 0;
};
