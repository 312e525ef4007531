#pragma once

#include <QCache>
#include <QHash>
#include <QIcon>
#include <QPair>
#include <QPixmap>
#include <QString>

#include "ZQ2DataModules/CIconProvider.h"
#include "core/CSpace.h"
#include "kernel/CSingleton.h"

// The GUI's one icon object: the numbered images of the icon provider, the
// file-type icons by extension, file and folder icons with a state mark
// painted over them (composed once per extension and state, kept in a cache
// of the 1000 most recently used), and the icons of the Space states.
// Reached through sAppIcons(); GUI thread only.
class CAppIcons : public Icons::CIconProvider, public CSingleton<CAppIcons>
{
public:
    enum Overlay : int {
        OV_NONE = 0,
        OV_NOT_AVAILABLE = 1,
        OV_LOCKED = 2,
        OV_CONFLICTED = 3,
        OV_UNCONFIRMED = 4,
        OV_DELAYED = 5,
        OV_DELETED = 6,
        OV_IN_PROCESS = 7,
    };

    CAppIcons();
    ~CAppIcons() override;

    // The icon of a file of that name (or path), with the state's mark when
    // the state is not OV_NONE.
    QIcon getFileIcon(const QString &fileName, int state);
    // The folder icon (93), with the state's mark when the state is not OV_NONE.
    QIcon getFolderIcon(int state);
    QIcon getSpaceIcon(CSpace::Icon icon);
    QPixmap getSpacePixmap(CSpace::Icon icon);
    // The state image of an overlay state (1 to 7); any other state asserts
    // and gives the default file image (51).
    int getOverlayNumber(int state);

    // The extensions of the file-type table, upper case, with their numbers.
    const QHash<QString, int> &extensionIcons() const { return m_ExtensionIcons; }
    // Composed icons in the cache, and whether one is cached under a key.
    int cachedOverlayCount() const { return m_OverlayIcons.size(); }
    bool hasCachedOverlay(const QString &extension, int state) const
    {
        return m_OverlayIcons.contains(qMakePair(extension, state));
    }
    // Icons composed by every CAppIcons of the process so far.
    static int composeCount();

private:
    void buildExtensionTable();
    static int spaceIconNumber(CSpace::Icon icon);
    QIcon overlayIcon(const QString &key, int state, QIcon result, int baseNumber);
    static QPixmap compose(const QPixmap &base, const QPixmap &mark);

    QHash<QString, int> m_ExtensionIcons;
    QCache<QPair<QString, int>, QIcon> m_OverlayIcons;
};

CAppIcons *sAppIcons();
