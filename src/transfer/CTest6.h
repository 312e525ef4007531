#pragma once

#include "transfer/CWebDavTestStep.h"

// PUT of content B over content A.
class CTest6 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest6(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
