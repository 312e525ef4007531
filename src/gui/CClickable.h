#pragma once

#include <QObject>

// Turns mouse presses on its parent widget into the parent's own clicked()
// (a press, then a release anywhere) and doubleClicked() signals, invoked
// queued by name. The parent never receives these three mouse events.
class CClickable : public QObject
{
    Q_OBJECT

public:
    explicit CClickable(QObject *parent);
    ~CClickable() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool invokeOnParent(const char *method);

    bool m_Pressed = false;
};
