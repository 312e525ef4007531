#pragma once

#include <QDebug>
#include <QString>
#include <QVariant>

// The debug form of any attribute value: its type name and its content, or
// "Invalid" for a value without a type.
QString variantToDebugString(const QVariant &value);
// The same text, appended.
void appendVariantDebugText(QString &text, const QVariant &value);

// Writes a container's debug text without an extra blank before it.
QDebug writeDebugText(QDebug debug, const QString &text);

// "[ Entries: n", then one line per entry with its key and value, then "]".
template <typename Container>
QString keyedValuesToDebugString(const Container &container)
{
    QString text = QStringLiteral("[ Entries: %1\n").arg(container.size());
    for (auto it = container.constBegin(); it != container.constEnd(); ++it)
        text += QStringLiteral("%1 %2\n").arg(it.key()).arg(variantToDebugString(it.value()));
    return text + QStringLiteral("]");
}
