/*
 * Runs a proxy auto-config script in a QtScript engine on a thread of its own and asks it for the
 * proxy of a URL. The constructor starts the thread, creates the engine there, registers the
 * helper functions and evaluates the script; callFindProxy then hands a query to that thread and
 * blocks until the answer is there. The engine is created, used and destroyed on that thread, so
 * these steps go through onScriptThread, one caller at a time. Evaluations run under a watchdog
 * timer, which can fire only because the engine processes events while it works.
 */
#include "transfer/CPacScript.h"

#include <QDateTime>
#include <QHostAddress>
#include <QHostInfo>
#include <QMap>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QScriptContext>
#include <QScriptEngine>
#include <QScriptValue>
#include <QScriptValueIterator>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <atomic>

#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

// One limit for all scripts of the process; atomic, because it is read on the script threads and
// may be set from another.
std::atomic<int> s_TimeLimit { CPacScript::DefaultTimeLimitMSecs };

// How often the running engine lets the watchdog in.
constexpr int ProcessEventsIntervalMSecs = 20;

// The position is the value: Sunday is 0, as in weekdayRange, while dateRange adds 1 to a month's
// position so that "jan" is 1.
const char *const DayNames[] = { "sun", "mon", "tue", "wed", "thu", "fri", "sat" };
const char *const MonthNames[] = { "jan", "feb", "mar", "apr", "may", "jun",
                                   "jul", "aug", "sep", "oct", "nov", "dec" };

// A literal address is taken as it is; any other text is looked up.
QList<QHostAddress> addressesOf(const QString &host)
{
    QHostAddress literal;
    if (literal.setAddress(host))
        return { literal };
    // Blocks the script thread until the lookup ends. A failed lookup gives an empty list, which
    // the callers treat as a host without addresses.
    return QHostInfo::fromName(host).addresses();
}

bool isUsable(const QHostAddress &address)
{
    return !address.isNull() && address != QHostAddress(QHostAddress::AnyIPv4)
        && address != QHostAddress(QHostAddress::AnyIPv6) && address != QHostAddress(QHostAddress::Broadcast);
}

bool isLocal(const QHostAddress &address)
{
    return isUsable(address) && !address.isLoopback();
}

bool isIPv4(const QHostAddress &address)
{
    return address.protocol() == QAbstractSocket::IPv4Protocol;
}

QString argumentText(QScriptContext *context, int index)
{
    // Converts by script rules: the number 5 becomes "5", and an argument that was not passed
    // becomes "undefined".
    return context->argument(index).toString();
}

int indexIn(const QString &name, const char *const *names, int count)
{
    for (int i = 0; i < count; ++i) {
        if (name.compare(QLatin1String(names[i]), Qt::CaseInsensitive) == 0)
            return i;
    }
    // dateRange counts on -1 here: adding 1 gives 0, which ends its list of values.
    return -1;
}

// The range test of all three range functions: both bounds included, and a
// lower bound above the upper one wraps around.
template <typename T>
bool inRange(const T &value, const T &lower, const T &upper)
{
    // Friday to Monday is 5 to 1, so the bounds wrap: Saturday (6) passes as not below 5, Sunday
    // (0) as not above 1, and Wednesday (3) fails both tests.
    if (lower <= upper)
        return lower <= value && value <= upper;
    return value >= lower || value <= upper;
}

// Local time, or UTC when the last argument says "GMT".
QDateTime now(QScriptContext *context)
{
    const int count = context->argumentCount();
    // Only the last argument is looked at. The range functions must keep this text out of their
    // own values, and each does so while it reads its arguments.
    const bool gmt = count > 0
        && argumentText(context, count - 1).compare(QLatin1String("gmt"), Qt::CaseInsensitive) == 0;
    const QDateTime local = CClock::currentDateTime();
    return gmt ? local.toUTC() : local;
}

QDate clampedDate(int year, int month, int day)
{
    // The day is fitted to the month, so 31 February 2023 becomes 28 February 2023. A month
    // outside 1 to 12 gives an invalid date, which dateRange answers with false.
    const QDate first(year, month, 1);
    if (!first.isValid())
        return QDate();
    return QDate(year, month, qBound(1, day, first.daysInMonth()));
}

QScriptValue isPlainHostName(QScriptContext *context, QScriptEngine *)
{
    // A wrong number of arguments gives undefined, not a script error, so the script runs on; the
    // functions below keep to the same rule.
    if (context->argumentCount() != 1)
        return QScriptValue(QScriptValue::UndefinedValue);
    return QScriptValue(!argumentText(context, 0).contains(QLatin1Char('.')));
}

QScriptValue dnsDomainIs(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 2)
        return QScriptValue(QScriptValue::UndefinedValue);
    // A plain comparison of endings: the dot at the start of ".example.com" is what limits the
    // match to whole labels, as "myexample.com" also ends in "example.com".
    return QScriptValue(argumentText(context, 0).endsWith(argumentText(context, 1), Qt::CaseInsensitive));
}

QScriptValue localHostOrDomainIs(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 2)
        return QScriptValue(QScriptValue::UndefinedValue);
    const QString host = argumentText(context, 0);
    return QScriptValue(!host.contains(QLatin1Char('.'))
                        || host.compare(argumentText(context, 1), Qt::CaseInsensitive) == 0);
}

QScriptValue isResolvable(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 1)
        return QScriptValue(QScriptValue::UndefinedValue);
    // Only IPv4 counts here, so a host that has nothing but IPv6 addresses gives false;
    // isResolvableEx accepts both families.
    const QList<QHostAddress> addresses = addressesOf(argumentText(context, 0));
    return QScriptValue(std::any_of(addresses.begin(), addresses.end(),
                                    [](const QHostAddress &a) { return isIPv4(a) && isUsable(a); }));
}

QScriptValue isInNet(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 3)
        return QScriptValue(QScriptValue::UndefinedValue);
    const QPair<QHostAddress, int> subnet
        = QHostAddress::parseSubnet(argumentText(context, 1) + QLatin1Char('/') + argumentText(context, 2));
    for (const QHostAddress &address : addressesOf(argumentText(context, 0))) {
        if (isIPv4(address) && isUsable(address) && address.isInSubnet(subnet))
            return QScriptValue(true);
    }
    return QScriptValue(false);
}

QScriptValue dnsResolve(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 1)
        return QScriptValue(QScriptValue::UndefinedValue);
    // The first usable IPv4 address in the order of the lookup is the answer; dnsResolveEx returns
    // the whole list.
    for (const QHostAddress &address : addressesOf(argumentText(context, 0))) {
        if (isIPv4(address) && isUsable(address))
            return QScriptValue(address.toString());
    }
    return QScriptValue(QString());
}

QScriptValue myIpAddress(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 0)
        return QScriptValue(QScriptValue::UndefinedValue);
    // With several network interfaces the answer depends on the order in which the system lists
    // them; loopback is passed over.
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (isIPv4(address) && isLocal(address))
            return QScriptValue(address.toString());
    }
    return QScriptValue(QString());
}

QScriptValue dnsDomainLevels(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 1)
        return QScriptValue(QScriptValue::UndefinedValue);
    return QScriptValue(int(argumentText(context, 0).count(QLatin1Char('.'))));
}

// A shell pattern over the whole text: "*" any run of characters (a "/"
// included), "?" one character, "[...]" a set; everything else literal.
QString shellPatternToRegularExpression(const QString &pattern)
{
    // The anchors make the expression cover the whole text; unlike "$", "\z" does not let a final
    // line break through. "*.example.com" becomes "\A(?:.*\.example\.com)\z".
    QString expression = QStringLiteral("\\A(?:");
    for (int i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == QLatin1Char('*')) {
            expression += QLatin1String(".*");
        } else if (c == QLatin1Char('?')) {
            expression += QLatin1Char('.');
        } else if (c == QLatin1Char('[')) {
            // The search starts two characters on, so that a "]" directly after the "[" belongs to
            // the set: "[]a]" holds "]" and "a". Without a closing bracket the "[" is literal.
            const int end = pattern.indexOf(QLatin1Char(']'), i + 2);
            if (end < 0) {
                expression += QLatin1String("\\[");
                continue;
            }
            QString set = pattern.mid(i + 1, end - i - 1);
            // A shell set is negated by "!", a regular expression's by "^": "[!0-9]" becomes
            // "[^0-9]".
            if (set.startsWith(QLatin1Char('!')))
                set[0] = QLatin1Char('^');
            // Doubled, so that a backslash is a member of the set and not an escape: "[\d]" means
            // a backslash or "d", not a digit.
            set.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
            expression += QLatin1Char('[') + set + QLatin1Char(']');
            // Moves to the closing bracket, so that the loop goes on with the character after it.
            i = end;
        } else {
            expression += QRegularExpression::escape(QString(c));
        }
    }
    return expression + QLatin1String(")\\z");
}

QScriptValue shExpMatch(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 2)
        return QScriptValue(QScriptValue::UndefinedValue);
    // The option lets "*" and "?" match line breaks as well. A set that makes an invalid
    // expression, such as "[z-a]", matches nothing, and the answer is false.
    const QRegularExpression pattern(shellPatternToRegularExpression(argumentText(context, 1)),
                                     QRegularExpression::DotMatchesEverythingOption);
    return QScriptValue(pattern.match(argumentText(context, 0)).hasMatch());
}

QScriptValue weekdayRange(QScriptContext *context, QScriptEngine *)
{
    const int count = context->argumentCount();
    if (count < 1 || count > 3)
        return QScriptValue(QScriptValue::UndefinedValue);
    const int first = indexIn(argumentText(context, 0), DayNames, 7);
    if (first < 0)
        return QScriptValue(QScriptValue::UndefinedValue);
    // A second argument that is no day name, such as "GMT", leaves a range of one day: ("mon",
    // "GMT") asks whether it is Monday in UTC.
    int last = count >= 2 ? indexIn(argumentText(context, 1), DayNames, 7) : -1;
    if (last < 0)
        last = first;
    const int today = now(context).date().dayOfWeek() % 7; // Sunday is 0
    return QScriptValue(inRange(today, first, last));
}

QScriptValue dateRange(QScriptContext *context, QScriptEngine *)
{
    const int count = context->argumentCount();
    if (count < 1 || count > 7)
        return QScriptValue(QScriptValue::UndefinedValue);
    // The arguments are reduced to positive numbers, whose count then selects the form: two full
    // dates (6), two pairs (4), two bounds (2) or one value (1). Any other count gives undefined.
    QList<int> values;
    bool allNumbers = true;
    for (int i = 0; i < count; ++i) {
        const QScriptValue argument = context->argument(i);
        // A month name becomes 1 to 12. Other text gives -1 + 1 = 0 and ends the list, which is
        // how a trailing "GMT" drops out.
        const int value = argument.isNumber() ? argument.toInt32()
                                              : indexIn(argument.toString(), MonthNames, 12) + 1;
        if (value <= 0)
            break;
        // Keeps days and months apart once both are numbers: (3, 5) and ("mar", "may") leave the
        // same values, but the first means days of the month.
        allNumbers = allNumbers && argument.isNumber();
        values << value;
    }
    const QDate today = now(context).date();
    switch (values.size()) {
    case 6: {
        // Each date comes as day, month, year: (1, "jun", 1995, 15, "aug", 1995) runs from 1 June
        // to 15 August 1995, both included.
        const QDate from = clampedDate(values[2], values[1], values[0]);
        const QDate to = clampedDate(values[5], values[4], values[3]);
        return QScriptValue(from.isValid() && to.isValid() && inRange(today, from, to));
    }
    case 4: {
        QDate from;
        QDate to;
        // Below 13 the second and fourth values are months, so the pairs are day and month in the
        // current year. (24, "dec", 6, "jan") wraps around: 30 December is not before the lower
        // bound and passes.
        if (values[1] < 13 && values[3] < 13) {
            from = clampedDate(today.year(), values[1], values[0]);
            to = clampedDate(today.year(), values[3], values[2]);
        } else {
            // Otherwise the pairs are month and year. Both ends take today's day, so month and
            // year alone decide; clamping keeps them valid, as on 31 March a range ending in
            // February 2023 ends on the 28th.
            from = clampedDate(values[1], values[0], today.day());
            to = clampedDate(values[3], values[2], today.day());
        }
        return QScriptValue(from.isValid() && to.isValid() && inRange(today, from, to));
    }
    case 2:
        // Two numbers from 1000 up are years; smaller ones are days or, when a name was among
        // them, months.
        if (values[0] >= 1000 && values[1] >= 1000)
            return QScriptValue(inRange(today.year(), values[0], values[1]));
        if (allNumbers)
            return QScriptValue(inRange(today.day(), values[0], values[1]));
        return QScriptValue(inRange(today.month(), values[0], values[1]));
    case 1:
        if (values[0] >= 1000)
            return QScriptValue(today.year() == values[0]);
        if (allNumbers)
            return QScriptValue(today.day() == values[0]);
        return QScriptValue(today.month() == values[0]);
    default:
        return QScriptValue(QScriptValue::UndefinedValue);
    }
}

QScriptValue timeRange(QScriptContext *context, QScriptEngine *)
{
    const int count = context->argumentCount();
    if (count < 1 || count > 7)
        return QScriptValue(QScriptValue::UndefinedValue);
    QList<qint64> values;
    // Reading stops at the first argument that is not a number, so a trailing "GMT" does not count
    // as a value.
    for (int i = 0; i < count && context->argument(i).isNumber(); ++i)
        values << qint64(context->argument(i).toInteger());
    const QTime time = now(context).time();
    const qint64 msecs = time.msecsSinceStartOfDay();
    // Milliseconds since midnight: at(8, 30, 0) is (8 * 60 + 30) * 60 * 1000 = 30600000.
    auto at = [](qint64 hours, qint64 minutes, qint64 seconds) { return ((hours * 60 + minutes) * 60 + seconds) * 1000; };
    switch (values.size()) {
    case 6:
        return QScriptValue(inRange(msecs, at(values[0], values[1], values[2]), at(values[3], values[4], values[5])));
    case 4:
        // The seconds are taken as 0 at both ends, so (8, 30, 17, 0) holds up to 17:00:00.000 and
        // no longer.
        return QScriptValue(inRange(msecs, at(values[0], values[1], 0), at(values[2], values[3], 0)));
    case 2:
        // Whole hours are compared, so (9, 17) holds until the end of the hour that starts at
        // 17:00, and (22, 6) wraps past midnight.
        return QScriptValue(inRange(qint64(time.hour()), values[0], values[1]));
    case 1:
        return QScriptValue(time.hour() == values[0]);
    default:
        return QScriptValue(QScriptValue::UndefinedValue);
    }
}

QScriptValue isResolvableEx(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 1)
        return QScriptValue(QScriptValue::UndefinedValue);
    const QList<QHostAddress> addresses = addressesOf(argumentText(context, 0));
    return QScriptValue(std::any_of(addresses.begin(), addresses.end(), [](const QHostAddress &a) {
        return a.protocol() == QAbstractSocket::IPv4Protocol || a.protocol() == QAbstractSocket::IPv6Protocol;
    }));
}

QScriptValue isInNetEx(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 2)
        return QScriptValue(QScriptValue::UndefinedValue);
    const QPair<QHostAddress, int> subnet = QHostAddress::parseSubnet(argumentText(context, 1));
    for (const QHostAddress &address : addressesOf(argumentText(context, 0))) {
        if (isUsable(address) && address.isInSubnet(subnet))
            return QScriptValue(true);
    }
    return QScriptValue(false);
}

QScriptValue dnsResolveEx(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 1)
        return QScriptValue(QScriptValue::UndefinedValue);
    // Usable addresses of both families are joined with ";", the form that sortIpAddressList
    // splits again.
    QStringList texts;
    for (const QHostAddress &address : addressesOf(argumentText(context, 0))) {
        if (isUsable(address))
            texts << address.toString();
    }
    return QScriptValue(texts.join(QLatin1Char(';')));
}

QScriptValue myIpAddressEx(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 0)
        return QScriptValue(QScriptValue::UndefinedValue);
    QStringList texts;
    for (const QHostAddress &address : QNetworkInterface::allAddresses()) {
        if (isLocal(address))
            texts << address.toString();
    }
    return QScriptValue(texts.join(QLatin1Char(';')));
}

// IPv6 addresses first, each family in ascending order; every address keeps
// the text it was written with.
QScriptValue sortIpAddressList(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 1)
        return QScriptValue(QScriptValue::UndefinedValue);
    QList<QHostAddress> v4;
    QList<QHostAddress> v6;
    // Leads from Qt's own spelling back to the script's: "2001:DB8:0::1" is sorted by its value,
    // found again as "2001:db8::1" and returned as it was written.
    QMap<QString, QString> written;
    for (const QString &part : argumentText(context, 0).split(QLatin1Char(';'))) {
        QHostAddress address;
        // A part that is no literal address is dropped, not looked up.
        if (!address.setAddress(part))
            continue;
        if (isIPv4(address))
            v4 << address;
        else if (address.protocol() == QAbstractSocket::IPv6Protocol)
            v6 << address;
        else
            continue;
        written.insert(address.toString(), part);
    }
    std::sort(v4.begin(), v4.end(),
              [](const QHostAddress &a, const QHostAddress &b) { return a.toIPv4Address() < b.toIPv4Address(); });
    std::sort(v6.begin(), v6.end(), [](const QHostAddress &a, const QHostAddress &b) {
        const Q_IPV6ADDR x = a.toIPv6Address();
        const Q_IPV6ADDR y = b.toIPv6Address();
        // The first byte is the most significant, so comparing byte by byte gives the numeric
        // order.
        return std::lexicographical_compare(x.c, x.c + 16, y.c, y.c + 16);
    });
    QStringList texts;
    for (const QHostAddress &address : v6 + v4)
        texts << written.value(address.toString());
    return QScriptValue(texts.join(QLatin1Char(';')));
}

QScriptValue getClientVersion(QScriptContext *context, QScriptEngine *)
{
    if (context->argumentCount() != 0)
        return QScriptValue(QScriptValue::UndefinedValue);
    return QScriptValue(QStringLiteral("1.0"));
}

// Pairs the global name that a script calls with the native function behind it.
struct PacFunction
{
    const char *name;
    QScriptEngine::FunctionSignature function;
};

// registerFunctions walks this table, so a function becomes visible to scripts only through an
// entry here.
const PacFunction PacFunctions[] = {
    { "isPlainHostName", isPlainHostName },
    { "dnsDomainIs", dnsDomainIs },
    { "localHostOrDomainIs", localHostOrDomainIs },
    { "isResolvable", isResolvable },
    { "isInNet", isInNet },
    { "dnsResolve", dnsResolve },
    { "myIpAddress", myIpAddress },
    { "dnsDomainLevels", dnsDomainLevels },
    { "shExpMatch", shExpMatch },
    { "weekdayRange", weekdayRange },
    { "dateRange", dateRange },
    { "timeRange", timeRange },
    { "isResolvableEx", isResolvableEx },
    { "isInNetEx", isInNetEx },
    { "dnsResolveEx", dnsResolveEx },
    { "myIpAddressEx", myIpAddressEx },
    { "sortIpAddressList", sortIpAddressList },
    { "getClientVersion", getClientVersion },
};

// The engine's own additions to the standard objects: a PAC script gets
// the language and the PAC functions, nothing that writes or reaches out.
const char *const EngineExtras[] = { "print", "gc", "version", "importExtension" };

// Function texts are the script's source: log only their beginning.
QString shortened(const QString &text)
{
    constexpr int MaxLogged = 200;
    return text.size() > MaxLogged ? text.left(MaxLogged) + QStringLiteral("...") : text;
}

} // namespace

void CPacScript::setTimeLimit(int msecs)
{
    // Holds from the next evaluation on; one that is running keeps the limit its watchdog was
    // started with.
    s_TimeLimit.store(msecs > 0 ? msecs : DefaultTimeLimitMSecs);
}

int CPacScript::timeLimit()
{
    return s_TimeLimit.load();
}

CPacScript::CPacScript(const QString &script)
    : m_Thread(std::make_unique<QThread>())
    , m_ThreadContext(new QObject)
{
    m_Thread->setObjectName(QStringLiteral("PacScript"));
    // Work invoked on this object runs in the event loop of the thread it lives in. It has no
    // parent, as an object with one cannot be moved to another thread.
    m_ThreadContext->moveToThread(m_Thread.get());
    m_Thread->start();
    // Blocks until the script is evaluated, which is why the text can be captured by reference.
    // The functions are registered first, because the script's top level may already call them.
    onScriptThread([this, &script] {
        m_Engine = std::make_unique<QScriptEngine>();
        registerFunctions();
        evaluateScript(script);
    });
}

CPacScript::~CPacScript()
{
    // Must come before quit: the engine is destroyed on its own thread, and once the event loop
    // has ended, this blocking call would never return.
    onScriptThread([this] { m_Engine.reset(); });
    m_Thread->quit();
    m_Thread->wait();
    // Deleted only after the thread has ended, when no event can reach it there any more.
    delete m_ThreadContext;
}

void CPacScript::onScriptThread(const std::function<void()> &work)
{
    // A blocking call from the script thread to itself would deadlock, so the work runs directly.
    if (QThread::currentThread() == m_Thread.get()) {
        work();
        return;
    }
    // Callers from several threads wait here and not in the script thread's event queue. Otherwise
    // a second query could start from inside the first, while the engine processes events.
    QMutexLocker locker(&m_CallMutex);
    QMetaObject::invokeMethod(m_ThreadContext, work, Qt::BlockingQueuedConnection);
}

void CPacScript::evaluateScript(const QString &script)
{
    bool aborted = false;
    const QScriptValue result = runGuarded([&] { return m_Engine->evaluate(script, QString(), 1); }, &aborted);
    // Tested first, as an aborted evaluation need not leave an exception; the flag set by the
    // watchdog is what tells it.
    if (aborted) {
        m_Error = true;
        ZQ_WARNING << "proxy auto-config script aborted after" << timeLimit() << "ms while it was evaluated";
    } else if (m_Engine->hasUncaughtException() || result.isError()) {
        m_Error = true;
        const QString error = m_Engine->hasUncaughtException() ? m_Engine->uncaughtException().toString()
                                                                : result.toString();
        qWarning("%s", qPrintable(error));
    }
    // Otherwise findProxy could take an exception of the script's top level for one of its own
    // call.
    m_Engine->clearExceptions();
}

void CPacScript::registerFunctions()
{
    QScriptValue global = m_Engine->globalObject();
    for (const char *name : EngineExtras) {
        // Setting an invalid value removes the property; names that this engine does not have are
        // passed over.
        if (global.property(QLatin1String(name)).isValid())
            global.setProperty(QLatin1String(name), QScriptValue());
    }
    // The 0 is just the "length" that a script sees on the function; the functions check their
    // argument counts themselves.
    for (const PacFunction &function : PacFunctions)
        global.setProperty(QLatin1String(function.name), m_Engine->newFunction(function.function, 0));
}

// The watchdog fires on the script thread's event loop, which the engine
// runs every few milliseconds while it evaluates; nothing else is queued
// there.
template <typename Run>
QScriptValue CPacScript::runGuarded(Run run, bool *aborted)
{
    *aborted = false;
    // A nested run would share the engine and its abort with the outer one, so it is refused and
    // reported to its caller as aborted.
    if (m_Running) {
        ZQ_WARNING << "proxy auto-config script called while it runs";
        *aborted = true;
        return QScriptValue();
    }
    m_Running = true;
    // Created in this call, so the timer belongs to the script thread and its timeout arrives
    // through the events that the engine processes.
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout, [this, aborted] {
        *aborted = true;
        m_Engine->abortEvaluation();
    });
    // Without an interval the engine would not process events during an evaluation, and the
    // timeout would come only after a script had ended by itself. The -1 below switches this off
    // again.
    m_Engine->setProcessEventsInterval(ProcessEventsIntervalMSecs);
    watchdog.start(timeLimit());
    const QScriptValue result = run();
    watchdog.stop();
    m_Engine->setProcessEventsInterval(-1);
    m_Running = false;
    return result;
}

QString CPacScript::callFindProxy(const QUrl &url, bool *aborted)
{
    QString answer;
    // The call blocks, so the work can write to the local answer and to the caller's flag by
    // reference.
    onScriptThread([&] { answer = findProxy(url, aborted); });
    return answer;
}

QString CPacScript::findProxy(const QUrl &url, bool *aborted)
{
    bool timedOut = false;
    if (aborted)
        *aborted = false;
    // FindProxyForURL is preferred; the Ex variant is used only when a script does not define the
    // first as a function.
    QScriptValue function = m_Engine->globalObject().property(QStringLiteral("FindProxyForURL"));
    if (!function.isFunction())
        function = m_Engine->globalObject().property(QStringLiteral("FindProxyForURLEx"));
    if (!function.isFunction()) {
        m_Error = true;
        qWarning("Could not find 'FindProxyForURL' or 'FindProxyForURLEx'");
        return QString();
    }
    // The engine can abort only what it evaluates: the call is evaluated in
    // a context of its own that holds the function and its arguments.
    QScriptContext *context = m_Engine->pushContext();
    // Properties of the activation object are local variables of the pushed context, so the
    // evaluated text sees them while the script's globals stay untouched.
    QScriptValue activation = context->activationObject();
    activation.setProperty(QStringLiteral("entry"), function);
    activation.setProperty(QStringLiteral("url"), QScriptValue(url.toString()));
    activation.setProperty(QStringLiteral("host"), QScriptValue(url.host()));
    const QScriptValue result
        = runGuarded([&] { return m_Engine->evaluate(QStringLiteral("entry(url, host)")); }, &timedOut);
    // Popped ahead of the checks below, so that push and pop stay paired on each way out.
    m_Engine->popContext();
    if (timedOut) {
        m_Error = true;
        m_Engine->clearExceptions();
        ZQ_WARNING << "proxy auto-config call aborted after" << timeLimit() << "ms";
        // The flag tells a timeout from the other failures, which return the same null text but
        // leave it false.
        if (aborted)
            *aborted = true;
        return QString();
    }
    if (result.isError() || m_Engine->hasUncaughtException()) {
        m_Error = true;
        // Cleared, so that the next query does not find this exception and fail in turn.
        m_Engine->clearExceptions();
        const QString text = shortened(function.toString());
        qWarning("Got an invalid reply when calling %s", qPrintable(text));
        return QString();
    }
    // Converted by script rules, so a function that returns null gives the text "null"; the answer
    // is not parsed here.
    return result.toString();
}
