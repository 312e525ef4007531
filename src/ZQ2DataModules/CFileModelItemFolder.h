#pragma once

#include "ZQ2DataModules/CFileModelFolderKey.h"
#include "ZQ2DataModules/CFileModelItemBase.h"

// The row of a folder; also the base of the Space and Trash items. It loads
// its children from the database the first time the view expands it, adds
// rows for delayed paths not yet in the database, and re-reads them in place
// on refresh.
class CFileModelItemFolder : public CFileModelItemBase
{
public:
    CFileModelItemFolder(bool trashed, CFileModel *model, const CDBFile &file);
    ~CFileModelItemFolder() override;

    int getType() const override;
    QVariant data(int column, int role) override;
    QString getPath() override;
    QString getName() override;
    qint64 getSize() override;
    QDateTime getDateTime() override;
    CPath fileSysPath() override;
    void fetchChildren() override;
    QList<CFileModelItemBase *> getChildren(quint32 spaceID, const QString &folderText) override;
    bool lessThan(CFileModelItemBase *other, int column) override;
    bool isExpandable() override;
    void removeChildren() override;
    void refresh() override;
    bool matchesFilter(int filterType, const QString &text) override;

    bool childrenFetched() const { return m_ChildrenFetched; }
    // The folder text of the entry: /a/b/ for the folder b in /a/.
    QString folderText();
    void bind(const CDBFile &file);
    void unbind();
    // The folder filter over the rows at or below a folder text.
    bool folderFilter(const QString &folder, int filterType, const QString &text);

protected:
    // Only for the Space item: constructed unbound.
    CFileModelItemFolder(quint32 spaceID, CFileModel *model, bool trashed);
    CDBFile row();
    bool readChildRows(QList<CDBFile> &rows, QStringList &delayedNames);
    CFileModelItemBase *createItemForRow(const CDBFile &file);

    bool m_ChildrenFetched = false;
};
