#pragma once

#include "transfer/CWebDavTestStep.h"

// Removes the file Test5 and Test6 upload.
class CCleanup3Test : public CWebDavTestStep
{
    Q_OBJECT

public:
    CCleanup3Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
