/*
 * Shows one Space as a row of the file tree and keeps it tied to the Space's root directory row in
 * the database. A non-zero m_FileID means the item is bound: the constructor binds it when the
 * root row can be read, and spacePhaseChanged binds or unbinds it later as the phase changes.
 * Texts and icons are read from the live Space at each data() call, while the scalar roles go
 * through readState, which holds the Space's lock. Children come from the folder base class,
 * followed by a Trash item built from the same root row.
 */
#include "ZQ2DataModules/CFileModelItemSpace.h"

#include <QCoreApplication>

#include "ZQ2DataModules/CAppIcons.h"
#include "ZQ2DataModules/CFileModel.h"
#include "ZQ2DataModules/CFileModelItemTrash.h"
#include "ZQ2DataModules/CGuiItemCache.h"
#include "core/CSpaceManager.h"
#include "core/CUserManager.h"
#include "threading/logging/CLogStream.h"
#include "gui/PeerText.h"

// The base class starts unbound. With a root ID of 0 the item stays that way until
// spacePhaseChanged finds an active phase and a root ID.
CFileModelItemSpace::CFileModelItemSpace(quint32 spaceID, quint32 rootFileID, CFileModel *model)
    : CFileModelItemFolder(spaceID, model, false)
{
    if (rootFileID == 0)
        return;
    const CDBFile file = sGuiItemCache()->getFile(rootFileID, true);
    if (!file.isNull() && file.isValid()) {
        bind(file);
        return;
    }
    if (checkDBConsistency(rootFileID))
        ZQ_ASSERT(file.isValid());
    else
        ZQ_ASSERT(file.isValid() || checkDBConsistency(rootFileID));
}

// Without a Space manager or a matching Space the default State comes back, with found false and
// the numbers 0. A Space in phase P_DELETED also has found false, but its other values are filled
// in.
CFileModelItemSpace::State CFileModelItemSpace::readState(quint32 spaceID)
{
    State state;
    if (!hasSpaceManager())
        return state;
    // The scalar getters read without the Space's lock: hold it for reading.
    QSharedPointer<CSpace> space = sSpaceManager()->getSpace(spaceID, 1, __FILE__, __LINE__);
    if (!space)
        return state;
    state.phase = space->getPhase();
    state.found = state.phase != CSpace::P_DELETED;
    state.transferEnabled = space->isTransferEnabled();
    state.rootFileID = space->getRootEntryID();
    space->unlock();
    state.serverStatus = space->getServerStatus();
    return state;
}

bool CFileModelItemSpace::isActivePhase(int phase)
{
    return phase == CSpace::P_ACTIVE || phase == CSpace::P_ACTIVE_IMPORT_SPACE_FROM_FS;
}

int CFileModelItemSpace::getType() const
{
    return SPACE_ITEM;
}

QVariant CFileModelItemSpace::data(int column, int role)
{
    // Fetched with 0, the Space is used here without an unlock; readState fetches it with 1 and
    // has to unlock it.
    QSharedPointer<CSpace> space = sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__);
    if (!space) {
        ZQ_CRITICAL << "CFileModelItemSpace::data" << "Could not get Space " << m_SpaceID;
        return QVariant();
    }
    switch (role) {
    case Qt::DisplayRole:
        // The Space's folder name and its owner's name come from peers.
        if (column == 0)
            return PeerText::displayForm(space->getSpaceRoot().getNameOrRoot());
        // Column 3 is the user column of the header. An owner that can't be determined leaves the
        // cell empty.
        if (column == 3) {
            quint32 ownerID = 0;
            if (sSpaceManager()->getSpaceOwnerID(m_SpaceID, ownerID))
                return PeerText::displayForm(sUserManager()->getUserName(m_SpaceID, ownerID));
        }
        return QString();
    case Qt::DecorationRole: {
        if (column != 0)
            return QVariant();
        CSpace::Icon icon = CSpace::I_OK;
        // getStatusText reports the icon through its argument; the text it returns is dropped here
        // and used for the tooltip below.
        space->getStatusText(icon);
        return sAppIcons()->getSpaceIcon(icon);
    }
    case Qt::ToolTipRole: {
        CSpace::Icon icon = CSpace::I_OK;
        return QString(QCoreApplication::translate("CFileModelItemSpace", "Status: ") + space->getStatusText(icon));
    }
    case CFileModel::ItemTypeRole:
        return SPACE_ITEM;
    case CFileModel::SpaceIDRole:
        return m_SpaceID;
    default:
        break;
    }
    // Leaves early for roles that need no State, which saves taking the lock. The test relies on
    // the role numbers: a role served by the switch below must lie between FileIDRole and
    // TransferEnabledRole.
    if (role < CFileModel::FileIDRole || role > CFileModel::TransferEnabledRole)
        return QVariant();
    // Gives up this reference first, since readState fetches the Space again, this time under its
    // lock.
    space.clear();
    const State state = readState(m_SpaceID);
    switch (role) {
    case CFileModel::FileIDRole:
        return state.rootFileID;
    case CFileModel::SpacePhaseRole:
        return state.phase;
    case CFileModel::SpaceServerStatusRole:
        return state.serverStatus;
    case CFileModel::TransferEnabledRole:
        return state.transferEnabled;
    default:
        return QVariant();
    }
}

QString CFileModelItemSpace::getPath()
{
    return QString();
}

QString CFileModelItemSpace::getName()
{
    // The Space's row stands for its root folder, so its name is "/" and its path is empty. The
    // folder name shown to the user comes from data().
    return QStringLiteral("/");
}

qint64 CFileModelItemSpace::getSize()
{
    return 0;
}

QDateTime CFileModelItemSpace::getDateTime()
{
    return QDateTime();
}

CPath CFileModelItemSpace::fileSysPath()
{
    return sSpaceManager()->getSpaceRoot(m_SpaceID);
}

void CFileModelItemSpace::fetchChildren()
{
    // The base class goes first so that the Trash item lands behind the folder's own entries. If
    // it could not fetch, no Trash is added either.
    CFileModelItemFolder::fetchChildren();
    if (!m_ChildrenFetched)
        return;
    const CDBFile root = sGuiItemCache()->getFile(m_FileID, true);
    if (!root.isNull() && root.isValid())
        appendChildren({ new CFileModelItemTrash(m_Model, root) });
}

bool CFileModelItemSpace::lessThan(CFileModelItemBase *other, int column)
{
    if (!other) {
        ZQ_ASSERT(other);
        return false;
    }
    if (!dynamic_cast<CFileModelItemSpace *>(other)) {
        const bool itm = false;
        ZQ_ASSERT(itm);
        return false;
    }
    return compareColumns(other, column);
}

// When the phase can't be read the row stays expandable; otherwise it can be expanded just in the
// active phases.
bool CFileModelItemSpace::isExpandable()
{
    CSpace::Phase phase;
    if (!sSpaceManager()->getPhase(m_SpaceID, phase))
        return true;
    return isActivePhase(phase);
}

CFileModelItemSpace *CFileModelItemSpace::getSpaceItem()
{
    return this;
}

// Filtering from "/" covers the whole Space, so the row matches when something at any depth of it
// does.
bool CFileModelItemSpace::matchesFilter(int filterType, const QString &text)
{
    return folderFilter(QStringLiteral("/"), filterType, text);
}

void CFileModelItemSpace::spacePhaseChanged()
{
    const State state = readState(m_SpaceID);
    if (!sSpaceManager()->getSpace(m_SpaceID, 0, __FILE__, __LINE__)) {
        ZQ_CRITICAL << "CFileModelItemSpace::spacePhaseChanged" << "Could not get Space " << m_SpaceID;
        return;
    }
    const bool active = isActivePhase(state.phase);
    // Just two combinations need work: bound but inactive, and unbound but active. In the other
    // two the item already fits the phase, so repeated calls are harmless.
    if (m_FileID != 0 && !active) {
        unbind();
    } else if (m_FileID == 0 && active) {
        if (state.rootFileID == 0) {
            ZQ_ASSERT(state.rootFileID);
            return;
        }
        bool ok = false;
        // Reads the row straight from the database instead of the cache, then replaces the cached
        // copy before binding. If the read fails the item stays unbound, and a later call in an
        // active phase tries again.
        const CDBFile file = CDBFile::getByID(state.rootFileID, &ok);
        if (ok && !file.isNull() && file.isValid()) {
            // The model's item count lets the cache grow with the tree, so that rows on show are
            // not pushed out.
            sGuiItemCache()->insertFile(file, m_Model->itemCount());
            bind(file);
        }
    }
}
