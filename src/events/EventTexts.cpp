/*
 * Turns event types, origins, attribute keys, flags and times into readable text. The enumeration
 * functions each keep a static table, built from Qt's meta-object data on the first call that
 * needs it and only read afterwards. Values without a key fall back to their number, so no input
 * fails.
 */
#include "events/EventTexts.h"

#include <QHash>
#include <QLocale>
#include <QMetaEnum>
#include <QStringList>

#include "events/CEventAttribute.h"
#include "events/CEventType.h"
#include "threading/logging/LogDigits.h"

namespace {

// The texts of one enumeration's keys, made once: the log names the type,
// the origin and every attribute key of each event it writes.
class CEnumTexts
{
public:
    // The enumeration must be known to the holder's meta-object, as the keys are looked up there
    // by name. A finished text looks like "CEventAttribute::AttributeKey (AK_Comment)".
    CEnumTexts(const QMetaObject &holder, const char *enumeration)
        : m_Prefix(QString::fromLatin1(holder.className()) + QStringLiteral("::") + QString::fromLatin1(enumeration)
              + QStringLiteral(" ("))
    {
        const QMetaEnum metaEnum = holder.enumerator(holder.indexOfEnumerator(enumeration));
        // Where keys share a value, the first one names it.
        for (int i = 0; i < metaEnum.keyCount(); ++i) {
            const int value = metaEnum.value(i);
            // Negative values are left out because lookups use quint32, where they would turn into
            // large positive numbers.
            if (value >= 0 && !m_Texts.contains(quint32(value)))
                m_Texts.insert(quint32(value), m_Prefix + QString::fromLatin1(metaEnum.key(i)) + QLatin1Char(')'));
        }
    }

    QString text(quint32 value) const
    {
        const auto it = m_Texts.constFind(value);
        if (it != m_Texts.constEnd())
            return it.value();
        // The number takes the place of the key name inside the same prefix and bracket.
        return m_Prefix + QString::number(value) + QLatin1Char(')');
    }

private:
    QString m_Prefix;
    QHash<quint32, QString> m_Texts;
};

} // namespace

QString eventTypeToString(quint32 type)
{
    // Only values within these three ranges reach the table. A new type outside them is reported
    // as unknown even if the enumeration names it, and a gap inside a range prints as a number.
    const bool named = (type >= CEventType::ET_JoinSpace && type <= CEventType::ET_SetCommentData)
        || (type >= CEventType::ET_PurgeFile && type <= CEventType::ET_FS_FileDeleted)
        || (type >= CEventType::ET_InternalBegin && type <= CEventType::ET_Corrupted);
    if (!named)
        return QStringLiteral("Unknown Type - (CEventType::EventType) %1").arg(type);
    static const CEnumTexts texts(CEventType::staticMetaObject, "EventType");
    return texts.text(type);
}

QString eventOriginToString(quint32 origin)
{
    static const CEnumTexts texts(CEventType::staticMetaObject, "EventOrigin");
    return texts.text(origin);
}

QString attributeKeyToString(quint32 key)
{
    static const CEnumTexts texts(CEventAttribute::staticMetaObject, "AttributeKey");
    return texts.text(key);
}

QString attributeTypeToString(quint32 type)
{
    static const CEnumTexts texts(CEventAttribute::staticMetaObject, "AttributeType");
    return texts.text(type);
}

// Lists the set bits in ascending order: 5 gives "QFlags(0x1|0x4)" and 0 gives "QFlags()".
QString flagsToString(quint32 flags)
{
    QStringList bits;
    for (int bit = 0; bit < 32; ++bit) {
        // The unsigned literal matters for bit 31, which does not fit a signed 32-bit int.
        if (flags & (1u << bit))
            bits << QStringLiteral("0x%1").arg(1u << bit, 0, 16);
    }
    return QStringLiteral("QFlags(") + bits.join(QLatin1Char('|')) + QLatin1Char(')');
}

// Appends to the caller's text and adds nothing for an invalid time.
void appendEventTimeText(QString &text, const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return;
    // Qt writes the fields of date() and time() in the system locale's
    // digits, and a year outside 1 to 9999 as it is: the plain form below
    // stands for those years in ASCII digits.
    const bool plain = QLocale::system().zeroDigit() == QLatin1Char('0');
    // The year stays 0 when the locale has other digits, which sends that case into the toString()
    // branch below along with the out-of-range years.
    int year = 0;
    int month = 0;
    int day = 0;
    if (plain)
        dateTime.date().getDate(&year, &month, &day);
    if (year < 1 || year > 9999) {
        text += dateTime.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss:zzz"));
        return;
    }
    const QTime time = dateTime.time();
    // Order, separators and widths repeat the pattern used above, including the colon before the
    // milliseconds, so both branches have to change together.
    appendDigits(text, day, 2);
    text += QLatin1Char('.');
    appendDigits(text, month, 2);
    text += QLatin1Char('.');
    appendDigits(text, year, 4);
    text += QLatin1Char(' ');
    appendDigits(text, time.hour(), 2);
    text += QLatin1Char(':');
    appendDigits(text, time.minute(), 2);
    text += QLatin1Char(':');
    appendDigits(text, time.second(), 2);
    text += QLatin1Char(':');
    appendDigits(text, time.msec(), 3);
}
