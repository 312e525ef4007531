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
    QString prefix;
    appendPrefix(prefix, perThread);
    return prefix;
}

void CLogContext::appendPrefix(QString &line, bool perThread) const
{
    const QChar blank(QLatin1Char(' '));
    line += m_Tag;
    line += blank;
    if (!m_Activity.isEmpty()) {
        line += m_Activity;
        if (!perThread)
            line += QLatin1Char(':');
    }
    if (!perThread) {
        line += m_ThreadName;
        line += blank;
    } else if (!m_Activity.isEmpty())
        line += blank;
    if (!m_File.isEmpty() || !m_Function.isEmpty() || !m_Line.isEmpty()) {
        line += m_File;
        line += QLatin1Char(':');
        line += m_Function;
        line += QLatin1Char('(');
        line += m_Line;
        line += QLatin1Char(')');
    }
}

CLogContext CLogContext::fromMessage(QString &text, QtMsgType type)
{
    QString rest;
    const CLogContext context = fromMessage(QStringView(text), rest, type);
    text = rest;
    return context;
}

CLogContext CLogContext::fromMessage(QStringView message, QString &text, QtMsgType type)
{
    if (message.isEmpty()) {
        text.clear();
        return CLogContext();
    }
    QStringView parts[4];
    QStringView rest;
    if (splitMarked(message, parts, rest)) {
        text = joinedItems(rest);
        const QString tag = parts[0].isEmpty() ? getTagForType(type) : parts[0].toString();
        return CLogContext(parts[1].toString(), parts[2].toString(), parts[3].toString(), tag);
    }
    text = message.toString();
    return CLogContext(QString(), QString(), QString(), getTagForType(type));
}

bool CLogContext::splitMarked(QStringView message, QStringView (&parts)[4], QStringView &rest)
{
    const QStringView open(s_MarkerOpen);
    const QStringView close(s_MarkerClose);
    if (!message.startsWith(open))
        return false;
    const qsizetype end = message.indexOf(close);
    if (end < open.size())
        return false;
    const QStringView fields = message.mid(open.size(), end - open.size());
    qsizetype from = 0;
    for (int i = 0; i < 4; ++i) {
        const qsizetype bar = i < 3 ? fields.indexOf(QLatin1Char('|'), from) : fields.size();
        if (bar < 0)
            return false;
        parts[i] = fields.mid(from, bar - from);
        from = bar + 1;
    }
    if (parts[3].contains(QLatin1Char('|')))
        return false;
    rest = message.mid(end + close.size()).trimmed();
    if (rest.size() >= 2 && rest.startsWith(QLatin1Char('"')) && rest.endsWith(QLatin1Char('"')))
        rest = rest.mid(1, rest.size() - 2);
    return true;
}

QString CLogContext::joinedItems(QStringView rest)
{
    QString text;
    text.reserve(int(rest.size()));
    qsizetype from = 0;
    for (qsizetype quote = rest.indexOf(QLatin1Char('"')); quote >= 0 && quote + 2 < rest.size();
         quote = rest.indexOf(QLatin1Char('"'), quote + 1)) {
        if (rest.at(quote + 1) != QLatin1Char(' ') || rest.at(quote + 2) != QLatin1Char('"'))
            continue;
        text.append(rest.data() + from, int(quote - from));
        text += QLatin1Char(' ');
        from = quote + 3;
        quote += 2;
    }
    text.append(rest.data() + from, int(rest.size() - from));
    return text;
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
