/*
 * Turns a QVariant into text by writing its type name and a blank, then a content form picked by
 * the type ID. The event model's containers and metadata supply their own toString(), strings and
 * printable bytes are quoted, and other registered types go through QDebug. All text is appended
 * to the caller's string, so nested values need no joining of pieces.
 */
#include "events/VariantDebug.h"

#include "events/CMetaDataList.h"
#include "events/CValueHash.h"
#include "events/CValueList.h"
#include "events/CValueMap.h"

namespace {

// Global IDs are ASCII and read best as text; other bytes as hexadecimal.
void appendByteArrayText(QString &text, const QByteArray &bytes)
{
    for (char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative and meet the first test; where it
        // is unsigned, the second. Nothing is appended before this decision, so one such byte
        // turns the whole array to hexadecimal: 61 00 gives 0x6100, while 61 62 gives "ab" in
        // quotes.
        if (c < 0x20 || c > 0x7e) {
            text += QLatin1String("0x");
            text += QLatin1String(bytes.toHex());
            return;
        }
    }
    text += QLatin1Char('"');
    text += QLatin1String(bytes.constData(), bytes.size());
    text += QLatin1Char('"');
}

void appendQuoted(QString &text, const QString &content)
{
    text += QLatin1Char('"');
    text += content;
    text += QLatin1Char('"');
}

} // namespace

QString variantToDebugString(const QVariant &value)
{
    QString text;
    appendVariantDebugText(text, value);
    return text;
}

void appendVariantDebugText(QString &text, const QVariant &value)
{
    if (!value.isValid()) {
        text += QLatin1String("Invalid");
        return;
    }
    text += QLatin1String(value.typeName());
    text += QLatin1Char(' ');
    // userType() gives the registered ID of a custom type, which type() would report only as
    // UserType.
    const int type = value.userType();
    if (type == qMetaTypeId<CValueList>())
        text += value.value<CValueList>().toString();
    else if (type == qMetaTypeId<CValueMap>())
        text += value.value<CValueMap>().toString();
    else if (type == qMetaTypeId<CValueHash>())
        text += value.value<CValueHash>().toString();
    else if (type == qMetaTypeId<CMetaData>())
        text += value.value<CMetaData>().toString();
    else if (type == qMetaTypeId<CMetaDataList>())
        text += value.value<CMetaDataList>().toString();
    else if (type == QMetaType::QStringList) {
        text += QLatin1Char('(');
        text += value.toStringList().join(QStringLiteral(", "));
        text += QLatin1Char(')');
    } else if (type == QMetaType::QByteArray)
        appendByteArrayText(text, value.toByteArray());
    else if (type == QMetaType::QString)
        appendQuoted(text, *static_cast<const QString *>(value.constData()));
    else if (type >= QMetaType::User) {
        QString content;
        // The automatic spacing of QDebug leaves a blank after the value, hence the trimming
        // below.
        QDebug debug(&content);
        debug << value;
        text += content.trimmed();
    } else
        appendQuoted(text, value.toString());
}

QDebug writeDebugText(QDebug debug, const QString &text)
{
    // Gives the caller's stream its own quoting and spacing settings back on return.
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << text;
    return debug;
}
