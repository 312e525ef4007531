#pragma once

#include "transfer/CWebDavTestStep.h"

// MOVE without overwrite onto an existing file: must be refused.
class CTest9 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest9(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
