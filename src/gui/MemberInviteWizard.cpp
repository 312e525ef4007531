/*
 * Each start appends its ID to one list shared by all instances, keeping order, repeats and 0;
 * startedSpaces returns a copy.
 */
#include "gui/MemberInviteWizard.h"

#include <QList>
#include <QWidget>

namespace {
QList<quint32> s_StartedSpaces;
} // namespace

MemberInviteWizard::MemberInviteWizard(QWidget *parent)
    : QObject(parent)
{
}

MemberInviteWizard::~MemberInviteWizard() = default;

void MemberInviteWizard::startForSpace(quint32 spaceID)
{
    s_StartedSpaces << spaceID;
}

QList<quint32> MemberInviteWizard::startedSpaces()
{
    return s_StartedSpaces;
}
