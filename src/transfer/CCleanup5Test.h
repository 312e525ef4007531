#pragma once

#include "transfer/CWebDavTestStep.h"

// Removes the file Test8 moves into place.
class CCleanup5Test : public CWebDavTestStep
{
    Q_OBJECT

public:
    CCleanup5Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
