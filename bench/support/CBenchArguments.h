#pragma once

#include <QCommandLineParser>
#include <QStringList>
#include <cstdio>
#include <cstdlib>

// The command line of a benchmark: its values in place (counts, sizes), its
// options and flags. --help lists them with what the bench measures and its
// goals; an unknown option, an extra value or a value that is no number ends
// the bench with a reason and exit code 2 before it starts any work.
class CBenchArguments
{
public:
    // summary: what the bench measures and the goals it checks.
    explicit CBenchArguments(const QString &summary)
    {
        m_Parser.setApplicationDescription(summary);
        m_Parser.addHelpOption();
        m_Parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    }

    CBenchArguments &value(const QString &name, const QString &description)
    {
        m_Parser.addPositionalArgument(name, description, QStringLiteral("[%1]").arg(name));
        ++m_Values;
        return *this;
    }
    CBenchArguments &flag(const QString &name, const QString &description)
    {
        m_Parser.addOption(QCommandLineOption(name, description));
        return *this;
    }
    CBenchArguments &option(const QString &name, const QString &valueName, const QString &description)
    {
        m_Parser.addOption(QCommandLineOption(name, description, valueName));
        return *this;
    }
    // An option the bench gives its own child process; not listed.
    CBenchArguments &internalOption(const QString &name, const QString &valueName = QString())
    {
        QCommandLineOption option(name, QString(), valueName);
        option.setFlags(QCommandLineOption::HiddenFromHelp);
        m_Parser.addOption(option);
        return *this;
    }

    void parse(const QStringList &arguments)
    {
        if (!m_Parser.parse(arguments))
            refuse(m_Parser.errorText());
        if (m_Parser.isSet(QStringLiteral("help"))) {
            const QString help = m_Parser.helpText();
            std::fputs(qPrintable(help.endsWith(QLatin1Char('\n')) ? help : help + QLatin1Char('\n')), stdout);
            std::exit(0);
        }
        if (m_Parser.positionalArguments().size() > m_Values)
            refuse(QStringLiteral("unexpected value \"%1\"").arg(m_Parser.positionalArguments().at(m_Values)));
    }

    bool isSet(const QString &name) const { return m_Parser.isSet(name); }
    QString text(const QString &name, const QString &fallback = QString()) const
    {
        return m_Parser.isSet(name) ? m_Parser.value(name) : fallback;
    }
    qint64 number(const QString &name, qint64 fallback) const
    {
        return m_Parser.isSet(name) ? toNumber(name, m_Parser.value(name)) : fallback;
    }
    // The value in place at index, or fallback when it was not given.
    QString valueText(int index, const QString &fallback = QString()) const
    {
        const QStringList values = m_Parser.positionalArguments();
        return index < values.size() ? values.at(index) : fallback;
    }
    qint64 valueNumber(int index, qint64 fallback) const
    {
        const QStringList values = m_Parser.positionalArguments();
        return index < values.size() ? toNumber(QStringLiteral("value %1").arg(index + 1), values.at(index)) : fallback;
    }
    double valueReal(int index, double fallback) const
    {
        const QStringList values = m_Parser.positionalArguments();
        if (index >= values.size())
            return fallback;
        bool ok = false;
        const double result = values.at(index).toDouble(&ok);
        if (!ok)
            refuse(QStringLiteral("\"%1\" is not a number").arg(values.at(index)));
        return result;
    }

private:
    [[noreturn]] static void refuse(const QString &reason)
    {
        std::fprintf(stderr, "%s (--help lists the options)\n", qPrintable(reason));
        std::exit(2);
    }
    static qint64 toNumber(const QString &what, const QString &text)
    {
        bool ok = false;
        const qint64 result = text.toLongLong(&ok);
        if (!ok)
            refuse(QStringLiteral("%1: \"%2\" is not a whole number").arg(what, text));
        return result;
    }

    QCommandLineParser m_Parser;
    int m_Values = 0;
};
