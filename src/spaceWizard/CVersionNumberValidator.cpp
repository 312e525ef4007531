#include "spaceWizard/CVersionNumberValidator.h"

#include "spaceWizard/CVersionNumberModel.h"

CVersionNumberValidator::CVersionNumberValidator(QObject *parent)
    : QIntValidator(1, 2147483647, parent)
{
}

QValidator::State CVersionNumberValidator::validate(QString &input, int &pos) const
{
    if (readCount(input, nullptr))
        return Acceptable;
    // Letters and signs cannot be typed; digits and the marks numbers are
    // written with in any locale ("7.5" in a locale without that group
    // separator) stay, and the page explains why they make no count.
    if (isNumberLike(input))
        return Intermediate;
    const State state = QIntValidator::validate(input, pos);
    return state == Acceptable ? Intermediate : state;
}

bool CVersionNumberValidator::isNumberLike(const QString &text)
{
    static const QString marks = QStringLiteral(".,' \u00A0\u202F");
    bool digit = false;
    for (const QChar c : text) {
        if (c.isDigit())
            digit = true;
        else if (!marks.contains(c))
            return false;
    }
    return digit;
}

bool CVersionNumberValidator::readCount(const QString &text, int *count) const
{
    if (text == CVersionNumberModel::unlimitedText()) {
        if (count)
            *count = -1;
        return true;
    }
    bool ok = false;
    const qulonglong value = locale().toULongLong(text, &ok);
    if (!ok || value < qulonglong(bottom()) || value > qulonglong(top()))
        return false;
    if (count)
        *count = int(value);
    return true;
}

QString CVersionNumberValidator::problem(const QString &text) const
{
    if (readCount(text, nullptr))
        return QString();
    return tr("Enter a number of versions from %1 to %2, or choose \"%3\".")
        .arg(locale().toString(bottom()), locale().toString(top()), CVersionNumberModel::unlimitedText());
}
