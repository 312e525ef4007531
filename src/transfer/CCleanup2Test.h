#pragma once

#include "transfer/CWebDavTestStep.h"

// Removes the collection Test1 probes, should a server have made it.
class CCleanup2Test : public CWebDavTestStep
{
    Q_OBJECT

public:
    CCleanup2Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
