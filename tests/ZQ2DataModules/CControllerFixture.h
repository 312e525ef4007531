#pragma once

#include <QItemSelectionModel>

#include "../gui/CGuiOperationFixture.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelController.h"
#include "ZQ2DataModules/CFileSortProxy.h"
#include "app/GuiGlobal.h"
#include "gui/CGuiEventsProgressList.h"
#include "gui/CGuiEventsProgressWidget.h"
#include "gui/CMainFormBase.h"

// The file-tree controller on the GUI operation world: its model reloaded
// for the test's Spaces, rows loaded and selected as a user would.
class CControllerFixture : public CGuiOperationFixture
{
public:
    CFileModelController *controller() const { return sFileModelController(); }
    CFileModel *model() const { return sFileModelController()->fileModel(); }
    CGuiEventsProgressList *progressList() const { return sMainFormBase()->progressList(); }

    bool setUpController(quint32 rights = CRightMap::eAllRights)
    {
        if (!setUp(rights))
            return false;
        // Events end as the Spaces would end them, so rows and locks go.
        m_HandOver.m_AutoResult = 1;
        m_LoadedRows = -1;
        refresh();
        return model()->rowCount() > 0;
    }

    void tearDownController()
    {
        // Operations still running end before their world goes.
        for (CGuiEventsProgressWidget *row : progressList()->rows())
            QMetaObject::invokeMethod(row, "onAbort");
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        controller()->selectionModel()->clear();
        tearDown();
        model()->reload();
    }

    // Fetches every folder below the index of the file model.
    void fetchAll(const QModelIndex &parent = QModelIndex(), int depth = 0)
    {
        if (depth > 8)
            return;
        if (parent.isValid() && model()->canFetchMore(parent))
            model()->fetchMore(parent);
        for (int row = 0; row < model()->rowCount(parent); ++row)
            fetchAll(model()->index(row, 0, parent), depth + 1);
    }

    // Reloads the tree when rows were added since the last time, as the
    // core's change reports would show them.
    void refresh()
    {
        const int rows = dbtest::scalar(QStringLiteral("SELECT COUNT(*) FROM tbl_file")).toInt();
        if (rows == m_LoadedRows)
            return;
        m_LoadedRows = rows;
        model()->reload();
    }

    // The item showing the row (in or outside the Trash); loads the tree first.
    CFileModelItemBase *item(quint32 fileID, bool trashed = false)
    {
        refresh();
        fetchAll();
        for (CFileModelItemBase *found : model()->getItemsForFile(fileID))
            if (found->isTrashed() == trashed && found->getType() != CFileModelItemBase::TRASH_ITEM)
                return found;
        return nullptr;
    }
    CFileModelItemBase *spaceItem(quint32 spaceID)
    {
        refresh();
        return model()->findSpaceItem(spaceID);
    }
    CFileModelItemBase *trashItem(quint32 spaceID)
    {
        refresh();
        fetchAll();
        for (CFileModelItemBase *child : spaceItem(spaceID)->children())
            if (child->getType() == CFileModelItemBase::TRASH_ITEM)
                return child;
        return nullptr;
    }

    QModelIndex viewIndex(CFileModelItemBase *item) const
    {
        return controller()->sortProxy()->mapFromSource(model()->getIndex(item));
    }

    void select(const QList<CFileModelItemBase *> &items)
    {
        QItemSelectionModel *selection = controller()->selectionModel();
        selection->clearSelection();
        for (CFileModelItemBase *item : items)
            selection->select(viewIndex(item), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }

    // A file of the Space with a current version, present in its folder and
    // on disk or missing there.
    CDBFile file(const QString &path, const QString &name, bool present, quint32 spaceID = 0,
                 const QString &spaceName = QStringLiteral("Team"))
    {
        CDBFile row = this->row(path, name, File, 0, spaceID);
        addVersion(row, present);
        if (present)
            writeFile(spaceName, path, name);
        sGuiItemCache()->clear();
        return CDBFile::getByID(row.getID());
    }

    // The events handed over, each group with its Space; taken.
    CGuiEventEntryList takeAdded()
    {
        const CGuiEventEntryList added = m_HandOver.addedEntries();
        m_HandOver.m_Added.clear();
        return added;
    }

    int m_LoadedRows = -1;

    static QList<int> typesOf(const CGuiEventEntryList &entries)
    {
        QList<int> types;
        for (const CGuiEventEntry &entry : entries)
            types.append(entry.event.getEventType());
        return types;
    }
};
