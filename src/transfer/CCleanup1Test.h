/*
 * Declares a cleanup step that deletes one fixed name and accepts an absent target as success.
 */
#pragma once

#include "transfer/CWebDavTestStep.h"

// Removes the collection Test2 makes.
class CCleanup1Test : public CWebDavTestStep
{
    Q_OBJECT

public:
    CCleanup1Test(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
