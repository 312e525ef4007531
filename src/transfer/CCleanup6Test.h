/*
 * Declares the cleanup step that is aimed at the base folder instead of an entry inside it.
 */
#pragma once

#include "transfer/CWebDavTestStep.h"

// Removes the working folder itself.
class CCleanup6Test : public CWebDavTestStep
{
    Q_OBJECT

public:
    CCleanup6Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
