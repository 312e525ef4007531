/*
 * Declares a WebDAV test step whose two overrides send its request and judge the reply.
 */
#pragma once

#include "transfer/CWebDavTestStep.h"

// DELETE of the moved file.
class CTest13 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest13(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
