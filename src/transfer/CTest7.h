#pragma once

#include "transfer/CWebDavTestStep.h"

// PUT of content C to a new file.
class CTest7 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest7(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
