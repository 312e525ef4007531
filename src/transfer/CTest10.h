#pragma once

#include "transfer/CWebDavTestStep.h"

// HEAD of the moved file; records whether it tells the length.
class CTest10 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest10(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
