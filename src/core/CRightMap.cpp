/*
 * Translates between role names and rights masks, with the fixed roles in one map and the user's
 * in another. The constructor loads the custom roles from the setting; changes stay in memory
 * until saveCustomRoles() writes them back. Public methods working on the maps take the mutex
 * themselves, so code already holding it must use the private helpers instead.
 */
#include "core/CRightMap.h"

#include <QMetaType>
#include <QUrl>
#include <algorithm>

#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "threading/logging/CLogStream.h"

namespace {

const QChar ItemSeparator = QLatin1Char(',');
const QChar NameSeparator = QLatin1Char(':');

struct Role
{
    QString name;
    uint mask;
};

QList<Role> rolesOf(const QMap<QString, uint> &map)
{
    QList<Role> roles;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        roles.append({ it.key(), it.value() });
    return roles;
}

} // namespace

CRightMap::CRightMap()
    : m_BuiltInRoles(builtInRoles())
{
    m_CustomRoles = parseCustomRoles(sSettings()->getString(SettingID::CustomUserRights), m_BuiltInRoles);
    qRegisterMetaType<CRightMap::ERightFlags>("CRightMap::ERightFlags");
}

// Each mask contains all bits of the one before it: 0x541 lies within 0x753, and that within
// 0x7FF. The names are translated, so which custom names collide depends on the language.
QMap<QString, uint> CRightMap::builtInRoles()
{
    return {
        { tr("Read (Anonymous)"), eNoRights },
        { tr("Read"), eRead },
        { tr("Read/Write"), 0x541 },
        { tr("Superuser"), 0x753 },
        { tr("Administrator"), eAllRights },
    };
}

QMap<QString, uint> CRightMap::parseCustomRoles(const QString &text, const QMap<QString, uint> &builtInRoles)
{
    QMap<QString, uint> roles;
    const QStringList items = text.split(ItemSeparator, Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const QStringList parts = item.split(NameSeparator);
        if (parts.size() != 2) {
            ZQ_WARNING << "Custom role skipped, not \"name: mask\":" << item.trimmed();
            continue;
        }
        // Decoded only after splitting, so a comma or colon inside a name arrives encoded and does
        // not act as a separator. "Guest%20A: 0041" becomes "Guest A" with mask 0x41.
        const QString name = QUrl::fromPercentEncoding(parts.at(0).trimmed().toUtf8());
        bool ok = false;
        const uint mask = parts.at(1).trimmed().toUInt(&ok, 16);
        // The first item of a name wins; ok is false for text that is not hexadecimal or exceeds a
        // uint.
        if (name.isEmpty() || !ok || builtInRoles.contains(name) || roles.contains(name)) {
            ZQ_WARNING << "Custom role skipped:" << item.trimmed();
            continue;
        }
        roles.insert(name, mask);
    }
    return roles;
}

QString CRightMap::formatCustomRoles(const QMap<QString, uint> &customRoles)
{
    QStringList items;
    for (auto it = customRoles.constBegin(); it != customRoles.constEnd(); ++it) {
        const QString name = QString::fromLatin1(QUrl::toPercentEncoding(it.key()));
        // The mask is filled in before the name, because an encoded name such as "A%20B" contains
        // "%20", which a later arg() would take for a place marker.
        items.append(QStringLiteral("%2: %1").arg(it.value(), 4, 16, QLatin1Char('0')).arg(name));
    }
    return items.join(QStringLiteral(", "));
}

// Does not lock; the caller must hold m_Mutex. Built-in roles go in last and win over a custom
// role of the same name.
QMap<QString, uint> CRightMap::allRoles() const
{
    QMap<QString, uint> roles = m_CustomRoles;
    for (auto it = m_BuiltInRoles.constBegin(); it != m_BuiltInRoles.constEnd(); ++it)
        roles.insert(it.key(), it.value());
    return roles;
}

QStringList CRightMap::getRoleNames(bool sorted) const
{
    QMutexLocker locker(&m_Mutex);
    QList<Role> roles = rolesOf(m_BuiltInRoles) + rolesOf(m_CustomRoles);
    // Being stable, the sort keeps built-in roles ahead of custom ones with an equal mask.
    if (sorted)
        std::stable_sort(roles.begin(), roles.end(), [](const Role &a, const Role &b) { return a.mask > b.mask; });
    QStringList names;
    for (const Role &role : roles)
        names.append(role.name);
    return names;
}

// Takes no lock of its own, since the methods it calls lock the non-recursive mutex. For mask
// 0x541, a role with 0x1 fits and one with 0x753 does not.
QStringList CRightMap::getRoleNamesWithin(uint mask) const
{
    QStringList names;
    for (const QString &name : getRoleNames(true)) {
        if ((getRights(name) | mask) == mask)
            names.append(name);
    }
    return names;
}

bool CRightMap::contains(const QString &name) const
{
    QMutexLocker locker(&m_Mutex);
    return m_BuiltInRoles.contains(name) || m_CustomRoles.contains(name);
}

uint CRightMap::getRights(const QString &name) const
{
    QMutexLocker locker(&m_Mutex);
    return m_BuiltInRoles.value(name, m_CustomRoles.value(name, eNoRights));
}

QString CRightMap::getRoleName(uint mask)
{
    // Held from search to insertion, so two callers with the same unknown mask cannot both create
    // a role.
    QMutexLocker locker(&m_Mutex);
    const QMap<QString, uint> roles = allRoles();
    for (auto it = roles.constBegin(); it != roles.constEnd(); ++it) {
        if (it.value() == mask)
            return it.key();
    }
    QString name;
    for (int number = 1; name.isEmpty() || roles.contains(name); ++number)
        name = tr("Custom Role %1").arg(number);
    m_CustomRoles.insert(name, mask);
    return name;
}

bool CRightMap::setCustomRole(const QString &name, uint mask)
{
    QMutexLocker locker(&m_Mutex);
    if (name.isEmpty() || m_BuiltInRoles.contains(name))
        return false;
    // Replaces the mask if the custom role already exists.
    m_CustomRoles.insert(name, mask);
    return true;
}

void CRightMap::removeCustomRole(const QString &name)
{
    QMutexLocker locker(&m_Mutex);
    m_CustomRoles.remove(name);
}

QMap<QString, uint> CRightMap::getCustomRoles() const
{
    QMutexLocker locker(&m_Mutex);
    return m_CustomRoles;
}

void CRightMap::saveCustomRoles() const
{
    // getCustomRoles() returns a copy, so the setting is written without holding the mutex.
    const QString text = formatCustomRoles(getCustomRoles());
    if (!sSettings()->setSetting(SettingID::CustomUserRights, text))
        ZQ_ERROR << "Custom roles could not be saved";
}
