#pragma once

#include <QIntValidator>

// A version count: "unlimited" or a whole number from 1 to 2147483647.
class CVersionNumberValidator : public QIntValidator
{
    Q_OBJECT

public:
    explicit CVersionNumberValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;
};
