/*
 * Declares a step that sets up the collection and accepts one that is already there.
 */
#pragma once

#include "transfer/CWebDavTestStep.h"

// First MKCOL of a collection.
class CTest2 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest2(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
