#include "events/VariantDebug.h"

#include "events/CMetaDataList.h"
#include "events/CValueHash.h"
#include "events/CValueList.h"
#include "events/CValueMap.h"

namespace {

QString quoted(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Global IDs are ASCII and read best as text; other bytes as hexadecimal.
QString byteArrayText(const QByteArray &bytes)
{
    for (char c : bytes) {
        if (c < 0x20 || c > 0x7e)
            return QStringLiteral("0x") + QString::fromLatin1(bytes.toHex());
    }
    return quoted(QString::fromLatin1(bytes));
}

} // namespace

QString variantToDebugString(const QVariant &value)
{
    if (!value.isValid())
        return QStringLiteral("Invalid");
    const QString typeName = QString::fromLatin1(value.typeName());
    const int type = value.userType();
    QString content;
    if (type == qMetaTypeId<CValueList>())
        content = value.value<CValueList>().toString();
    else if (type == qMetaTypeId<CValueMap>())
        content = value.value<CValueMap>().toString();
    else if (type == qMetaTypeId<CValueHash>())
        content = value.value<CValueHash>().toString();
    else if (type == qMetaTypeId<CMetaData>())
        content = value.value<CMetaData>().toString();
    else if (type == qMetaTypeId<CMetaDataList>())
        content = value.value<CMetaDataList>().toString();
    else if (type == QMetaType::QStringList)
        content = QLatin1Char('(') + value.toStringList().join(QStringLiteral(", ")) + QLatin1Char(')');
    else if (type == QMetaType::QByteArray)
        content = byteArrayText(value.toByteArray());
    else if (type >= QMetaType::User) {
        QDebug debug(&content);
        debug << value;
        content = content.trimmed();
    } else
        content = quoted(value.toString());
    return typeName + QLatin1Char(' ') + content;
}

QDebug writeDebugText(QDebug debug, const QString &text)
{
    QDebugStateSaver saver(debug);
    debug.noquote().nospace() << text;
    return debug;
}
