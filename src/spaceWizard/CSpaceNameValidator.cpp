#include "spaceWizard/CSpaceNameValidator.h"

#include "core/CPathValidator.h"

CSpaceNameValidator::CSpaceNameValidator(const CPath &folder, QObject *parent)
    : QValidator(parent)
    , m_Folder(folder)
{
}

QValidator::State CSpaceNameValidator::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos);
    CPathValidator validator(CPath(m_Folder.toString()), input);
    if (!validator.checkPathLength() || !validator.checkSpaceRootLength() || !validator.checkNameLength())
        return Invalid;
    if (!validator.checkName() || !validator.checkFolder())
        return Intermediate;
    return Acceptable;
}
