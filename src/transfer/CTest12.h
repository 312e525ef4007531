/*
 * Declares the step that reads the moved file in full: request sends the GET, checkResult judges
 * the body.
 */
#pragma once

#include "transfer/CWebDavTestStep.h"

// GET of the whole moved file.
class CTest12 : public CWebDavTestStep
{
    Q_OBJECT

public:
    CTest12(const QString &name, const QUrl &url, int index, QState *parent, std::shared_ptr<CHTTPImpl> http);

protected:
    void request(QUrl base) override;
    bool checkResult(bool error, int status) override;
};
