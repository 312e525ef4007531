#pragma once

#include "transfer/CWebDavTestStep.h"

// PROPFIND of a collection that does not exist.
class CTest1 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest1(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
