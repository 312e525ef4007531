#pragma once

#include <QAbstractItemModel>
#include <QHash>
#include <QMultiHash>
#include <QStringList>

#include "ZQ2DataModules/CFileModelDelayInfo.h"
#include "ZQ2DataModules/CFileModelFolderKey.h"
#include "ZQ2DataModules/CFileModelItemBase.h"
#include "ZQ2DataModules/CIdleMemoryRelease.h"
#include "db/CDBFile.h"
#include "db/CDBVersion.h"
#include "kernel/CKernel.h"
#include "sync/FileDelayType.h"

class CFileMimeData;
class CFileModelItemFolder;
class CFileModelItemRoot;

// The item model of the file tree: one row per Space of the registration,
// below it the Space's folders and files read from the database one folder
// at a time when a row is expanded, then the Space's Trash. It follows the
// signal hub (changed file and version rows, delayed paths, changed Spaces)
// in place, through three lookup tables, and never polls. GUI thread only.
class CFileModel : public QAbstractItemModel, public CGuiKernel
{
    Q_OBJECT
    friend class CFileModelItemBase;

public:
    enum Roles {
        ItemTypeRole = 73,
        SpaceIDRole = 74,
        FileIDRole = 75,
        SpacePhaseRole = 76,
        SpaceServerStatusRole = 77,
        TransferEnabledRole = 78,
        CurrentVersionIDRole = 81,
        VersionIDRole = 82,
    };
    static constexpr int ColumnCount = 7;

    explicit CFileModel(QObject *parent = nullptr);
    ~CFileModel() override;

    QModelIndex index(int row, int column, const QModelIndex &parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex &index) const override;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    bool hasChildren(const QModelIndex &parent = QModelIndex()) const override;
    bool canFetchMore(const QModelIndex &parent) const override;
    void fetchMore(const QModelIndex &parent) override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;
    Qt::DropActions supportedDragActions() const override;
    Qt::DropActions supportedDropActions() const override;
    virtual int reload();

    // Drag and drop, copy and paste (CFileModelDragDrop.cpp): rows move as
    // move events of one group, copies and outside files go to the import.
    QStringList mimeTypes() const override;
    QMimeData *mimeData(const QModelIndexList &indexes) const override;
    bool dropMimeData(const QMimeData *data, Qt::DropAction action, int row, int column,
                      const QModelIndex &parent) override;
    // Null for no indexes; with URLs for the clipboard.
    CFileMimeData *createMimeData(const QModelIndexList &indexes, bool withUrls) const;
    bool handleDrop(const QModelIndex &parent, const QMimeData *data, Qt::DropAction action, int column);
    bool dropFileData(CFileModelItemBase *target, const CFileMimeData *data, Qt::DropAction action);

    CFileModelItemBase *getItem(const QModelIndex &index) const;
    QModelIndex getIndex(CFileModelItemBase *item) const;
    QList<CFileModelItemBase *> getItems(const QModelIndexList &indexes, quint32 typeMask) const;
    static QList<CFileModelItemBase *> getTopLevelItems(const QList<CFileModelItemBase *> &items);
    CFileModelItemBase *findSpaceItem(quint32 spaceID) const;
    QModelIndex getSpaceIndex(quint32 spaceID) const;
    QList<CFileModelItemBase *> getItemsForFile(quint32 fileID) const;
    void itemChanged(CFileModelItemBase *item);
    void removeItem(CFileModelItemBase *item);
    CFileModelFolderKey getParentKey(const CFileModelFolderKey &key) const;
    CFileModelDelayInfo getDelayInfo(CFileModelItemBase *item) const;
    CFileModelDelayInfo getDelayInfo(const CFileModelFolderKey &key) const;
    QStringList getDelayedNames(quint32 spaceID, const QString &folderText) const;
    int getDelayedBitsBelow(CFileModelItemBase *folder, const QString &filterText) const;
    CPath getFileSysPath(const CFileModelFolderKey &key) const;
    int delayedPathCount() const { return m_DelayedPaths.size(); }

    // The lookup tables, kept by the items as they are bound and unbound.
    void bindParent(const CFileModelFolderKey &key, CFileModelItemFolder *item);
    // Removes the key only when it still names this item.
    int unbindParent(const CFileModelFolderKey &key, CFileModelItemFolder *item);
    CFileModelItemFolder *findParent(const CFileModelFolderKey &key) const { return m_Parents.value(key); }
    QList<CFileModelFolderKey> parentKeysOf(CFileModelItemFolder *item) const { return m_Parents.keys(item); }
    void addItemEntry(quint32 fileID, CFileModelItemBase *item) { m_Items.insert(fileID, item); }
    void removeItemEntry(quint32 fileID, CFileModelItemBase *item) { m_Items.remove(fileID, item); }
    int itemCount() const { return m_Items.size(); }
    int parentCount() const { return m_Parents.size(); }
    CFileModelItemRoot *rootItem() const { return m_RootItem; }
    // Deletes every item (at shutdown, before the window goes).
    void deleteRootItem();
    // Clears delay bits of a key as an undelay report would.
    void clearDelayBits(const CFileModelFolderKey &key, int bits);
    // Rows read and dropped leave freed memory behind: it goes back once
    // the tree has been quiet for a moment.
    const CIdleMemoryRelease &memoryRelease() const { return m_MemoryRelease; }

public slots:
    void addSpace(quint32 spaceID);
    void onFileEntryChanged(CDBFile file);
    void onVersionEntryChanged(CDBVersion version);
    void onFileDelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                       ZQ::FileDelayType delayType);
    void onFileUndelayed(quint32 spaceID, QString path, QString name, bool isDir, bool trashed,
                         ZQ::FileDelayType delayType);
    void onFileAllUndelayed(quint32 spaceID, ZQ::FileDelayType delayType);
    void onSpaceDeleted(quint32 spaceID);
    void onSpaceChanged(quint32 spaceID);

private:
    static CFileModelFolderKey folderKeyOfRow(const CDBFile &file);
    bool currentRowMatches(const CDBFile &file, CDBFile *current) const;
    void applyChangedRow(const CDBFile &file, int depth);
    void insertChildForRow(CFileModelItemFolder *folder, const CDBFile &file);
    void refreshPath(quint32 spaceID, const QString &path, const QString &name, bool trashed);
    void updateDelayedFileCount();

    // Used by the items to announce their child changes.
    void beginAppend(CFileModelItemBase *parent, int first, int last);
    void endAppend() { endInsertRows(); }
    void beginRemove(CFileModelItemBase *parent, int first, int last);
    void endRemove() { endRemoveRows(); }

    QHash<CFileModelFolderKey, CFileModelItemFolder *> m_Parents;
    QMultiHash<quint32, CFileModelItemBase *> m_Items;
    CFileModelItemRoot *m_RootItem = nullptr;
    QHash<CFileModelFolderKey, CFileModelDelayInfo> m_DelayedPaths;
    CIdleMemoryRelease m_MemoryRelease;
};
