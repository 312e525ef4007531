/*
 * Turns stored numbers into readable texts through Qt's meta-objects. The format functions for
 * users, addresses, servers, history and publishing pick a meta-object and an enumeration name and
 * call formatMetaEnum, while the Space ones go through CSpace::enumText. Enumerations are found by
 * name at run time, so a misspelt name still compiles and shows the bare number.
 */
#include "core/EnumTexts.h"

#include <QMetaEnum>
#include <QStringList>

#include "core/CPublish.h"
#include "core/CServer.h"
#include "core/CSpace.h"
#include "core/CSpaceUser.h"
#include "core/CUserAddress.h"
#include "db/HistoryKinds.h"

namespace {

QString flagNamesOf(const QMetaEnum &metaEnum, int value)
{
    QStringList names;
    int remaining = value;
    for (int i = 0; i < metaEnum.keyCount(); ++i) {
        const int k = metaEnum.value(i);
        // The second test admits a zero flag when value is 0, and an exact match whose bits
        // earlier keys have used up. With A=1, B=2, AB=3 in that order, 3 gives "A|B|AB"; with AB
        // declared first it gives "AB" alone.
        if ((k != 0 && (remaining & k) == k) || k == value) {
            remaining &= ~k;
            names.append(QString::fromLatin1(metaEnum.key(i)));
        }
    }
    return names.join(QLatin1Char('|'));
}

} // namespace

QString formatMetaEnum(const QMetaObject &meta, const char *enumName, int value, bool flagNames)
{
    // An unknown name gives index -1 and thus an invalid QMetaEnum, which the check below catches.
    const QMetaEnum metaEnum = meta.enumerator(meta.indexOfEnumerator(enumName));
    QString name;
    if (metaEnum.isValid()) {
        name = flagNames ? flagNamesOf(metaEnum, value) : QString::fromLatin1(metaEnum.valueToKey(value));
    }
    // Also reached when valueToKey finds no key and returns null.
    if (name.isEmpty())
        name = QString::number(value);
    return QStringLiteral("%1::%2 (%3)")
        .arg(QString::fromLatin1(meta.className()), QString::fromLatin1(enumName), name);
}

QString formatSpacePhase(int value) { return CSpace::enumText("Phase", value, false); }

QString formatSpacePhaseOptions(int value) { return CSpace::enumText("PhaseOptions", value, true); }

QString formatSpaceEnum(const char *enumName, int value, bool flagNames)
{
    return CSpace::enumText(enumName, value, flagNames);
}

QString formatUserStatus(int value)
{
    return formatMetaEnum(CSpaceUser::staticMetaObject, "UStatus", value, false);
}

QString formatAddressFlags(int value)
{
    return formatMetaEnum(CUserAddress::staticMetaObject, "AFlags", value, false);
}

QString formatServerFlags(int value)
{
    return formatMetaEnum(CServer::staticMetaObject, "Flags", value, true);
}

QString formatHistoryOrigin(int value)
{
    return formatMetaEnum(History::staticMetaObject, "_Origin_", value, false);
}

QString formatPublishPhase(int value)
{
    return formatMetaEnum(CPublish::staticMetaObject, "Phase", value, false);
}
