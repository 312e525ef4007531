#include "events/EventTexts.h"

#include <QMetaEnum>
#include <QStringList>

#include "events/CEventAttribute.h"
#include "events/CEventType.h"

namespace {

QString enumText(const QMetaObject &holder, const char *enumeration, quint32 value)
{
    const QMetaEnum metaEnum = holder.enumerator(holder.indexOfEnumerator(enumeration));
    const char *key = value <= quint32(INT_MAX) ? metaEnum.valueToKey(int(value)) : nullptr;
    return QStringLiteral("%1::%2 (%3)")
        .arg(QString::fromLatin1(holder.className()), QString::fromLatin1(enumeration),
             key ? QString::fromLatin1(key) : QString::number(value));
}

} // namespace

QString eventTypeToString(quint32 type)
{
    const bool named = (type >= CEventType::ET_JoinSpace && type <= CEventType::ET_SetCommentData)
        || (type >= CEventType::ET_PurgeFile && type <= CEventType::ET_FS_FileDeleted)
        || (type >= CEventType::ET_InternalBegin && type <= CEventType::ET_Corrupted);
    if (!named)
        return QStringLiteral("Unknown Type - (CEventType::EventType) %1").arg(type);
    return enumText(CEventType::staticMetaObject, "EventType", type);
}

QString eventOriginToString(quint32 origin)
{
    return enumText(CEventType::staticMetaObject, "EventOrigin", origin);
}

QString attributeKeyToString(quint32 key)
{
    return enumText(CEventAttribute::staticMetaObject, "AttributeKey", key);
}

QString attributeTypeToString(quint32 type)
{
    return enumText(CEventAttribute::staticMetaObject, "AttributeType", type);
}

QString flagsToString(quint32 flags)
{
    QStringList bits;
    for (int bit = 0; bit < 32; ++bit) {
        if (flags & (1u << bit))
            bits << QStringLiteral("0x%1").arg(1u << bit, 0, 16);
    }
    return QStringLiteral("QFlags(") + bits.join(QLatin1Char('|')) + QLatin1Char(')');
}
