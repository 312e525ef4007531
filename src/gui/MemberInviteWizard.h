#pragma once

#include <QObject>

class QWidget;

// The wizard that invites members into a Space. Its pages come with the
// invitation work; startForSpace runs it modally for a Space (0: the user
// picks one).
class MemberInviteWizard : public QObject
{
    Q_OBJECT

public:
    explicit MemberInviteWizard(QWidget *parent = nullptr);
    ~MemberInviteWizard() override;

    void startForSpace(quint32 spaceID);

    // The Spaces of every start in this process, for the tests.
    static QList<quint32> startedSpaces();
};
