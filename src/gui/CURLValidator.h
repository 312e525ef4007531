#pragma once

#include <QValidator>

// The validator of the proxy host field: a bare host name is acceptable;
// anything else (a scheme, a port, a path, nothing at all) is intermediate,
// never invalid, so typing is never blocked.
class CURLValidator : public QValidator
{
    Q_OBJECT

public:
    explicit CURLValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
};
