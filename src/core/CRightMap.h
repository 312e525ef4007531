#pragma once

#include <QCoreApplication>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include "kernel/CSingleton.h"

// The table between role names and the rights masks of Space members: five
// built-in roles and the custom roles the user defines, kept in the setting
// custom-user-rights. A mask that matches no role gets a custom role made up
// on the spot. Role names are unique across built-in and custom roles.
class CRightMap : public CSingleton<CRightMap>
{
    Q_GADGET
    Q_DECLARE_TR_FUNCTIONS(CRightMap)

public:
    enum ERightFlags : uint {
        eNoRights = 0x0,
        eRead = 0x1,
        eInviteMembers = 0x2,
        eRemoveMembers = 0x4,
        eChangeMemberRights = 0x8,
        eFilePublishVersion = 0x40,
        eFileDeleteFinally = 0x80,
        eFileChange = 0x400,
        // Every right; the mask of an administrator.
        eAllRights = 0x7FF,
    };
    Q_ENUM(ERightFlags)

    // Whether the mask holds every right, as an administrator's does.
    static bool isAdministrator(uint mask) { return (mask & eAllRights) == eAllRights; }

    // Reads the custom roles from the setting. The program uses the one
    // instance(); a separate map is for tests.
    CRightMap();

    // Built-in names, then custom names, each group in ascending name order;
    // sorted: the whole list by mask, the largest first.
    QStringList getRoleNames(bool sorted) const;
    // The sorted names whose mask holds no bit outside the given mask.
    QStringList getRoleNamesWithin(uint mask) const;
    bool contains(const QString &name) const;
    // 0 for an unknown name.
    uint getRights(const QString &name) const;
    // The first role in name order with exactly this mask; when none has it,
    // a new custom role "Custom Role N" with the lowest free N.
    QString getRoleName(uint mask);

    // False for an empty name or the name of a built-in role.
    bool setCustomRole(const QString &name, uint mask);
    void removeCustomRole(const QString &name);
    QMap<QString, uint> getCustomRoles() const;
    // Writes the custom roles to the setting custom-user-rights.
    void saveCustomRoles() const;

    // The setting's text of custom roles, and back. Malformed items, and
    // items naming a built-in role or a role read earlier, are skipped.
    static QMap<QString, uint> parseCustomRoles(const QString &text, const QMap<QString, uint> &builtInRoles);
    static QString formatCustomRoles(const QMap<QString, uint> &customRoles);

private:
    static QMap<QString, uint> builtInRoles();
    QMap<QString, uint> allRoles() const;

    // The GUI thread is the only user today; the lock keeps a stray reader
    // from racing with getRoleName, which adds roles.
    mutable QMutex m_Mutex;
    QMap<QString, uint> m_BuiltInRoles;
    QMap<QString, uint> m_CustomRoles;
};

Q_DECLARE_METATYPE(CRightMap::ERightFlags)
