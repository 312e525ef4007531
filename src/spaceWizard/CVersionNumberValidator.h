#pragma once

#include <QIntValidator>

// A version count: "unlimited" or a whole number from 1 to 2147483647,
// written as the validator's locale writes numbers (its group separators
// included). The same reading serves the check and the value, so a text
// that passes is never read as another number.
class CVersionNumberValidator : public QIntValidator
{
    Q_OBJECT

public:
    explicit CVersionNumberValidator(QObject *parent = nullptr);

    State validate(QString &input, int &pos) const override;

    // The count that text stands for (-1 for "unlimited"); false when it
    // stands for no count in range.
    bool readCount(const QString &text, int *count) const;
    // Why text is refused; empty when it is a count.
    QString problem(const QString &text) const;

private:
    // Digits, written with the marks of some locale's numbers.
    static bool isNumberLike(const QString &text);
};
