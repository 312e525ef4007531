#pragma once

#include "ZQ2DataModules/CFileModelItemFolder.h"
#include "core/CSpace.h"

// The row of a Space: a folder item bound to the Space's root directory row
// while the Space is active; its children end with the Space's Trash.
class CFileModelItemSpace : public CFileModelItemFolder
{
public:
    CFileModelItemSpace(quint32 spaceID, quint32 rootFileID, CFileModel *model);

    int getType() const override;
    QVariant data(int column, int role) override;
    QString getPath() override;
    QString getName() override;
    qint64 getSize() override;
    QDateTime getDateTime() override;
    CPath fileSysPath() override;
    void fetchChildren() override;
    bool lessThan(CFileModelItemBase *other, int column) override;
    bool isExpandable() override;
    CFileModelItemSpace *getSpaceItem() override;
    bool matchesFilter(int filterType, const QString &text) override;

    // Binds or unbinds the item as the Space enters or leaves the active phases.
    void spacePhaseChanged();

    // The plain scalars of a Space, read with the Space held for reading.
    struct State {
        bool found = false;
        int phase = 0;
        int serverStatus = 0;
        bool transferEnabled = false;
        quint32 rootFileID = 0;
    };
    static State readState(quint32 spaceID);
    static bool isActivePhase(int phase);
};
