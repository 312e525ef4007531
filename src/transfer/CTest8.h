#pragma once

#include "transfer/CWebDavTestStep.h"

// MOVE without overwrite to a free name.
class CTest8 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest8(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
