#pragma once

#include "transfer/CWebDavTestStep.h"

// Creates the folder of its base URL (an existing one is fine).
class CPre1 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CPre1(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
