#include "spaceWizard/CVersionNumberValidator.h"

#include "spaceWizard/CVersionNumberModel.h"

CVersionNumberValidator::CVersionNumberValidator(QObject *parent)
    : QIntValidator(1, 2147483647, parent)
{
}

QValidator::State CVersionNumberValidator::validate(QString &input, int &pos) const
{
    if (input == CVersionNumberModel::unlimitedText())
        return Acceptable;
    return QIntValidator::validate(input, pos);
}
