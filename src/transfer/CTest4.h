/*
 * Declares a step that exercises the server's reply to creating a collection whose URL is already
 * taken.
 */
#pragma once

#include "transfer/CWebDavTestStep.h"

// Second MKCOL of the same collection.
class CTest4 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest4(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
