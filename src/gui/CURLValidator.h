#pragma once

#include <QValidator>

// The validator of the proxy host field: a bare host name in any letter
// case (an international one too), an IPv4 address or an IPv6 address
// (with or without brackets), blanks around allowed, is acceptable;
// anything else (a scheme, a port, a path, nothing at all) is intermediate,
// never invalid, so typing is never blocked.
class CURLValidator : public QValidator
{
    Q_OBJECT

public:
    explicit CURLValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

    // The host that input names, as a proxy is given it: without blanks
    // around and without the brackets of an IPv6 address; empty when input
    // names no host.
    static QString hostName(const QString &input);
};
