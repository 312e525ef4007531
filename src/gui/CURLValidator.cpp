/*
 * Reduces typed text to a bare host name and accepts the text when something is left, so both
 * methods share one set of rules.
 */
#include "gui/CURLValidator.h"

#include <QHostAddress>
#include <QUrl>

CURLValidator::CURLValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State CURLValidator::validate(QString &input, int &) const
{
    return hostName(input).isEmpty() ? Intermediate : Acceptable;
}

QString CURLValidator::hostName(const QString &input)
{
    QString host = input.trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    const QHostAddress address(host);
    if (!address.isNull() && address.protocol() == QAbstractSocket::IPv6Protocol)
        return host;
    // A name is checked in its ASCII form, which also lowers its letters.
    const QString ace = QString::fromLatin1(QUrl::toAce(host));
    if (ace.isEmpty())
        return QString();
    // A port or path still in the name would make url.host() differ from ace, so the comparison
    // refuses it.
    const QUrl url(QStringLiteral("http://") + ace, QUrl::StrictMode);
    return url.isValid() && url.host() == ace ? host : QString();
}
