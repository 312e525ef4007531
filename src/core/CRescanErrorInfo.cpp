/*
 * Holds one rescan finding as a plain value that can be compared and written to the log; equality
 * covers all four fields, with the task compared by address.
 */
#include "core/CRescanErrorInfo.h"

#include <QMetaEnum>

#include "core/CSpaceTask.h"

CRescanErrorInfo::CRescanErrorInfo(const CPath &path, const QByteArray &eventMD5, Error error, CSpaceTask *task)
    : m_Path(path)
    , m_EventMD5(eventMD5)
    , m_Error(error)
    , m_Task(task)
{
}

bool CRescanErrorInfo::isNull() const
{
    return m_Path.isEmpty() && m_EventMD5.isEmpty() && m_Error == None && !m_Task;
}

QString CRescanErrorInfo::toString() const
{
    const QMetaEnum meta = QMetaEnum::fromType<Error>();
    const char *key = meta.valueToKey(m_Error);
    // FileExists gives "CRescanErrorInfo::Error (FileExists)"; a number without an enumerator, say
    // 42, has a null key and gives "(42)".
    const QString errorText = QStringLiteral("CRescanErrorInfo::Error (%1)")
                                  .arg(key ? QString::fromLatin1(key) : QString::number(int(m_Error)));
    return QStringLiteral("P: %1 E: %2 T: %3 EMD5: %4")
        .arg(m_Path.toString(), errorText, m_Task ? m_Task->getName() : QString(),
             QString::fromLatin1(m_EventMD5.toHex()));
}

bool CRescanErrorInfo::operator==(const CRescanErrorInfo &other) const
{
    return m_Path == other.m_Path && m_EventMD5 == other.m_EventMD5 && m_Error == other.m_Error
        && m_Task == other.m_Task;
}
