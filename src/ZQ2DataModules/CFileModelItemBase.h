#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include "db/CDBFile.h"
#include "kernel/CKernel.h"
#include "misc/CPath.h"

class CFileModel;
class CFileModelItemSpace;

// One row of the file tree. Each item knows its parent, owns its children
// and answers the model's questions about its row; rows are never kept in
// the item but read by id through the GUI item cache. GUI thread only.
class CFileModelItemBase : public CGuiKernel
{
    friend class CFileModel;

public:
    enum ItemType {
        BASE_ITEM = 1,
        SPACE_ROOT = 4,
        SPACE_ITEM = 8,
        FOLDER_ITEM = 16,
        FILE_ITEM = 32,
        TRASH_ITEM = 64,
        TEMP_FILE_ITEM = 128,
    };
    enum FilterType {
        FT_All = 0,
        FT_Explicit = 1,
        FT_Delayed = 2,
        FT_Upload = 3,
        FT_Conflicts = 4,
        FT_Published = 5,
        FT_Comments = 6,
        FT_Missing = 7,
    };

    CFileModelItemBase(quint32 spaceID, CFileModel *model, bool trashed);
    virtual ~CFileModelItemBase();

    virtual int getType() const;
    virtual QVariant data(int column, int role) = 0;
    virtual QString getPath() = 0;
    virtual QString getName() = 0;
    virtual qint64 getSize() = 0;
    virtual QDateTime getDateTime() = 0;
    virtual CPath fileSysPath() = 0;
    virtual void fetchChildren() = 0;
    // The items at or below this one whose own path, as folder text, is the text.
    virtual QList<CFileModelItemBase *> getChildren(quint32 spaceID, const QString &folderText);
    virtual bool lessThan(CFileModelItemBase *other, int column) = 0;
    virtual bool isExpandable();
    virtual void removeChildren();
    virtual CFileModelItemSpace *getSpaceItem();
    virtual void refresh();
    virtual bool matchesFilter(int filterType, const QString &text);

    int childCount() const { return m_Children.size(); }
    CFileModelItemBase *child(int row) const { return m_Children.value(row); }
    const QList<CFileModelItemBase *> &children() const { return m_Children; }
    CFileModelItemBase *parent() const { return m_ParentItem; }
    // The position in the parent's child list; -1 without parent.
    int row() const;
    CFileModel *model() const { return m_Model; }
    quint32 spaceID() const { return m_SpaceID; }
    quint32 fileID() const { return m_FileID; }
    bool isTrashed() const { return m_Trashed; }

    // Removes and deletes one child; the pointer is cleared.
    void removeChild(CFileModelItemBase *&child);
    // Appends the items at once, announced to the view.
    void appendChildren(const QList<CFileModelItemBase *> &items);

    // Helpers the folder-like and file items share.
    static QVariant statusToolTip(const CDBFile &file, int delayBits);
    static QString delayText(int delayBits);
    static QVariant statusColor(const CDBFile &file);
    static QVariant alignment(int column);
    // Whether a missing or invalid cached row is explained by the database.
    static bool checkDBConsistency(quint32 fileID);
    // True when the filter text or the candidate is empty, else whether the
    // candidate contains the text ignoring case.
    static bool containsText(const QString &candidate, const QString &text);

protected:
    // The comparison of root, Space, folder and Trash items.
    bool compareColumns(CFileModelItemBase *other, int column);
    // The path below the Space root, or an empty path (logged) when it would
    // leave the Space.
    CPath containedPath(const CPath &path);
    // The path of an entry named name in the parent item's folder, contained
    // as above; empty without a parent (asserted) or a parent path.
    CPath childOfParentPath(const QString &name);

    QList<CFileModelItemBase *> m_Children;
    CFileModelItemBase *m_ParentItem = nullptr;
    CFileModel *m_Model = nullptr;
    quint32 m_SpaceID = 0;
    quint32 m_FileID = 0;
    bool m_Trashed = false;
};
