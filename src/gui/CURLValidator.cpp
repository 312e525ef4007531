#include "gui/CURLValidator.h"

#include <QUrl>

CURLValidator::CURLValidator(QObject *parent)
    : QValidator(parent)
{
}

QValidator::State CURLValidator::validate(QString &input, int &) const
{
    const QString host = input.trimmed();
    const QUrl url(QStringLiteral("http://") + host, QUrl::StrictMode);
    if (url.isValid() && !host.isEmpty() && url.host() == host)
        return Acceptable;
    return Intermediate;
}
