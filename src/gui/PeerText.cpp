#include "gui/PeerText.h"

#include <QRegularExpression>
#include <QUrl>

namespace PeerText {

namespace {

bool isBidiControl(char16_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

bool isLineBreak(char16_t c)
{
    return c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// Punctuation that more likely ends the sentence than the address.
bool isTrailingPunctuation(QChar c)
{
    return QStringLiteral(".,;:!?)]}'").contains(c);
}

// The address without the sentence's punctuation after it. A closing
// parenthesis stays when the address holds the opening one
// (".../Foo_(bar)"), as a sentence's bracket around it goes.
QString withoutTrailingPunctuation(QString link)
{
    while (!link.isEmpty() && isTrailingPunctuation(link.back())) {
        if (link.back() == QLatin1Char(')') && link.count(QLatin1Char('(')) >= link.count(QLatin1Char(')')))
            break;
        link.chop(1);
    }
    return link;
}

// Bidirectional controls as their codes; each line break (CR LF as one)
// replaced by the given text.
QString neutralized(const QString &text, const QString &lineBreak)
{
    QString shown;
    shown.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (isBidiControl(c)) {
            shown += QStringLiteral("[U+%1]").arg(QString::number(uint(c), 16).toUpper());
        } else if (isLineBreak(c)) {
            shown += lineBreak;
            if (c == '\r' && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            shown += text.at(i);
        }
    }
    return shown;
}

} // namespace

QString displayForm(const QString &text)
{
    return neutralized(text, QString(LineBreakMark));
}

QString linesForm(const QString &text)
{
    return neutralized(text, QStringLiteral("\n"));
}

QString linkedHtml(const QString &text)
{
    // An address ends at white space, line and paragraph separators, markup
    // quotes and bidirectional controls.
    static const QRegularExpression address(
        QStringLiteral("\\bhttps?://[^\\s<>\"\\x{0085}\\x{2028}\\x{2029}\\x{061C}\\x{200E}\\x{200F}\\x{202A}-\\x{202E}"
                       "\\x{2066}-\\x{2069}]+"),
        QRegularExpression::CaseInsensitiveOption);
    const auto escaped = [](const QString &part) {
        return neutralized(part, QStringLiteral("\n")).toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    };
    QString html;
    int done = 0;
    QRegularExpressionMatchIterator matches = address.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString link = withoutTrailingPunctuation(match.captured());
        const QUrl url(link, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            continue;
        html += escaped(text.mid(done, match.capturedStart() - done));
        html += QStringLiteral("<a href=\"%1\">%2</a>")
                    .arg(QString::fromLatin1(url.toEncoded()).toHtmlEscaped(), escaped(link));
        done = match.capturedStart() + link.size();
    }
    return html + escaped(text.mid(done));
}

} // namespace PeerText
