#pragma once

#include "transfer/CWebDavTestStep.h"

// Ranged GET of the first 16 bytes; records what the server kept and whether it honours the range.
class CTest11 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest11(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
