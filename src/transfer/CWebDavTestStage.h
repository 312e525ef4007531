#pragma once

#include <QList>
#include <QState>
#include <QUrl>
#include <memory>

#include "transfer/CWebDavTestStep.h"

class CHTTPImpl;

// A stage of a WebDAV compatibility test: runs its steps in order and,
// when its final state is reached, gives its verdict (succeeded() only when
// every step ran and passed). Progress values of its steps are shifted by
// the steps of the stages before it.
class CWebDavTestStage : public QState
{
    Q_OBJECT

public:
    CWebDavTestStage(const QString &name, int offset);

    QList<CWebDavTestStep *> getSteps() const;
    bool hasSucceeded() const { return m_Succeeded; }

    // Appends a step of class T named "<stage>_<name>"; the previous step
    // leads to it on succeeded(), to failureTarget on failed() and to
    // retryTarget on retry() (each only when given).
    template <typename T>
    T *addStep(const QString &name, const QUrl &url, QAbstractState *failureTarget, QAbstractState *retryTarget,
               std::shared_ptr<CHTTPImpl> http)
    {
        const QList<CWebDavTestStep *> steps = getSteps();
        T *step = new T(QStringLiteral("%1_%2").arg(objectName(), name), url, steps.size() + 1, this, http);
        link(step, steps.isEmpty() ? nullptr : steps.last(), failureTarget, retryTarget);
        return step;
    }

    // The transitions of a step that has no successor.
    static void linkLast(CWebDavTestStep *step, QAbstractState *succeededTarget, QAbstractState *failureTarget,
                         QAbstractState *retryTarget);

public slots:
    void onFinished();
    void onProgress(int value, QString text);

signals:
    void progress(int value, QString text);
    void succeeded();
    void failed();

protected:
    void onEntry(QEvent *event) override;
    void onExit(QEvent *event) override;

private:
    void link(CWebDavTestStep *step, CWebDavTestStep *previous, QAbstractState *failureTarget,
              QAbstractState *retryTarget);

    bool m_Succeeded = false;
    int m_Offset;
};
