#include "threading/logging/CLogContext.h"

#include "threading/threads/CBasicThread.h"

namespace {

const QString s_MarkerOpen = QStringLiteral("\"<@[");
const QString s_MarkerClose = QStringLiteral("]@>\"");

QString fileNameOnly(const char *file)
{
    const QString path = QString::fromUtf8(file ? file : "");
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

} // namespace

CLogContext::CLogContext()
    : m_ThreadName(getCurrentThreadName())
    , m_Activity(getCurrentThreadActivity())
{
}

CLogContext::CLogContext(const char *file, const char *function, int line, const QString &tag)
    : m_ThreadName(getCurrentThreadName())
    , m_Activity(getCurrentThreadActivity())
    , m_File(fileNameOnly(file))
    , m_Function(QString::fromUtf8(function ? function : ""))
    , m_Line(QString::number(line))
    , m_Tag(tag)
{
}

CLogContext::CLogContext(const QString &file, const QString &function, const QString &line, const QString &tag)
    : m_ThreadName(getCurrentThreadName())
    , m_Activity(getCurrentThreadActivity())
    , m_File(file)
    , m_Function(function)
    , m_Line(line)
    , m_Tag(tag)
{
}

QString CLogContext::toString() const
{
    return QStringLiteral("<@[") + m_Tag + QLatin1Char('|') + m_File + QLatin1Char('|') + m_Function
        + QLatin1Char('|') + m_Line + QStringLiteral("]@>");
}

QString CLogContext::getPrefix(bool perThread) const
{
    QString location;
    if (!m_File.isEmpty() || !m_Function.isEmpty() || !m_Line.isEmpty())
        location = m_File + QLatin1Char(':') + m_Function + QLatin1Char('(') + m_Line + QLatin1Char(')');

    const QChar blank(QLatin1Char(' '));
    if (perThread) {
        if (m_Activity.isEmpty())
            return m_Tag + blank + location;
        return m_Tag + blank + m_Activity + blank + location;
    }
    if (m_Activity.isEmpty())
        return m_Tag + blank + m_ThreadName + blank + location;
    return m_Tag + blank + m_Activity + QLatin1Char(':') + m_ThreadName + blank + location;
}

CLogContext CLogContext::fromMessage(QString &text, QtMsgType type)
{
    if (text.isEmpty())
        return CLogContext();

    const int close = text.indexOf(s_MarkerClose);
    if (text.startsWith(s_MarkerOpen) && close >= s_MarkerOpen.size()) {
        const QStringList parts = text.mid(s_MarkerOpen.size(), close - s_MarkerOpen.size())
                                      .split(QLatin1Char('|'), Qt::KeepEmptyParts);
        if (parts.size() == 4) {
            QString rest = text.mid(close + s_MarkerClose.size()).trimmed();
            if (rest.size() >= 2 && rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')))
                rest = rest.mid(1, rest.size() - 2);
            text = rest.replace(QStringLiteral("\" \""), QStringLiteral(" "));
            const QString tag = parts.at(0).isEmpty() ? getTagForType(type) : parts.at(0);
            return CLogContext(parts.at(1), parts.at(2), parts.at(3), tag);
        }
    }
    return CLogContext(QString(), QString(), QString(), getTagForType(type));
}

QString CLogContext::getTagForType(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return QStringLiteral("[QDebug]");
    case QtWarningMsg:
        return QStringLiteral("[QWarning]");
    case QtCriticalMsg:
        return QStringLiteral("[QCritical]");
    case QtFatalMsg:
        return QStringLiteral("[QFatal]");
    default:
        return QStringLiteral("[Qt]");
    }
}

QString CLogContext::getCurrentThreadName()
{
    if (CBasicThread *thread = CBasicThread::currentBasicThread())
        return thread->getName();
    return QStringLiteral("MainThread");
}

QString CLogContext::getCurrentThreadActivity()
{
    if (CBasicThread *thread = CBasicThread::currentBasicThread())
        return thread->getActivity();
    return QString();
}
