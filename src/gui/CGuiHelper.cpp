/*
 * Collects stateless helpers that fit texts to widgets, format values for display and adjust
 * widgets. The text functions return a new string, while the setters work directly on the widget
 * passed in and keep no reference to it. Results that depend on a font or a width hold only for
 * the moment of the call, so callers repeat the call after a resize or font change.
 */
#include "gui/CGuiHelper.h"

#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QWidget>

#include "db/CDBVersion.h"
#include "misc/CDateTimeHelper.h"
#include "threading/logging/CLogStream.h"

namespace CGuiHelper {

namespace {

// Free functions have no QObject::tr(), so this one supplies the translation context. The text
// must match the key in the translation files.
QString tr(const char *text)
{
    return QCoreApplication::translate("CGuiHelper", text);
}

const int s_SpacerWidth = 20;

} // namespace

QString elideText(const QFontMetrics &metrics, const QString &text, int width, Qt::TextElideMode mode)
{
    if (metrics.horizontalAdvance(text) < width)
        return text;
    return metrics.elidedText(text, mode, width, 0);
}

void setElidedText(QLabel *label, const QString &text, Qt::TextElideMode mode)
{
    label->setText(elideText(label->fontMetrics(), text, label->width(), mode));
}

// The edit then holds the shortened text, so text() no longer returns the full one.
void setElidedText(QLineEdit *edit, const QString &text, Qt::TextElideMode mode)
{
    edit->setText(elideText(edit->fontMetrics(), text, edit->width(), mode));
}

void setObjectStyleSheet(QWidget *widget, const QString &style)
{
    if (!widget)
        return;
    if (style.isEmpty())
        widget->setStyleSheet(QString());
    else
        widget->setStyleSheet(QStringLiteral("#%1%2").arg(widget->objectName(), style));
}

QString spacerText(QWidget *widget)
{
    const QFontMetrics metrics = widget->fontMetrics();
    QString text;
    // Adds one space at a time: where one is 4 pixels wide, the result has five. Unlike ordinary
    // spaces, no-break spaces are not collapsed in rich text.
    while (metrics.boundingRect(text).width() < s_SpacerWidth)
        text.append(QChar(0x00A0));
    return text;
}

QString formatDate(const QDate &date)
{
    return CDateTimeHelper::formatDate(date);
}

QString formatTime(const QTime &time)
{
    return CDateTimeHelper::formatTime(time);
}

QString formatDateTime(const QDateTime &dateTime)
{
    return CDateTimeHelper::formatDateTime(dateTime);
}

QString languageName(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
        // Only the Taiwan locale gets its country added, giving "Chinese (Taiwan)"; other Chinese
        // locales show the language alone.
        if (locale.country() == QLocale::Taiwan)
            return QStringLiteral("%1 (%2)").arg(tr("Chinese"), countryName(locale));
        return tr("Chinese");
    case QLocale::Czech:
        return tr("Czech");
    case QLocale::English:
        return tr("English");
    case QLocale::Finnish:
        return tr("Finnish");
    case QLocale::French:
        return tr("French");
    case QLocale::German:
        return tr("German");
    case QLocale::Hungarian:
        return tr("Hungarian");
    case QLocale::Italian:
        return tr("Italian");
    case QLocale::Japanese:
        return tr("Japanese");
    case QLocale::NorwegianBokmal:
        return tr("Norwegian");
    case QLocale::Polish:
        return tr("Polish");
    case QLocale::Portuguese:
        return tr("Portuguese");
    case QLocale::Russian:
        return tr("Russian");
    case QLocale::Slovak:
        return tr("Slovak");
    case QLocale::Slovenian:
        return tr("Slovenian");
    case QLocale::Spanish:
        return tr("Spanish");
    case QLocale::Swedish:
        return tr("Swedish");
    case QLocale::Ukrainian:
        return tr("Ukrainian");
    default:
        // Languages not listed above appear under Qt's own English name, untranslated.
        return QLocale::languageToString(locale.language());
    }
}

QString countryName(const QLocale &locale)
{
    return QLocale::countryToString(locale.country());
}

QString versionNumberText(const CDBVersion &version, QMap<quint32, quint32> provisionalNumbers)
{
    if (version.getVersionNo() != 0)
        return QString::number(version.getVersionNo());
    return tr("%1 (*)").arg(provisionalNumbers.value(version.getID(), 0));
}

// The bits are tested independently and the letters keep this order: 0x5 gives "HS", and a value
// with none of the three bits gives an empty text.
QString attributesToString(int attributes)
{
    QString text;
    if (attributes & 0x1)
        text += QLatin1Char('H');
    if (attributes & 0x2)
        text += QLatin1Char('R');
    if (attributes & 0x4)
        text += QLatin1Char('S');
    return text;
}

void setUsageBar(quint64 used, quint64 total, int decimals, QProgressBar *bar)
{
    ZQ_ASSERT(bar);
    if (!bar)
        return;
    // Taking the larger value caps the bar at full: 1500 used of 1000 gives 1000 per mille and
    // colour 20, while 250 of 1000 gives 250 and 5. When both are zero the divisor becomes 1,
    // which avoids a division by zero and shows an empty bar.
    quint64 divisor = qMax(used, total);
    if (divisor < 2)
        divisor = 1;
    // Wide products: used times 1000 would wrap for sizes above 16 PiB.
    const quint64 perMille = quint64((unsigned __int128)used * 1000 / divisor);
    const quint64 colourValue = quint64((unsigned __int128)used * 20 / divisor);
    bar->setMaximum(1000);
    bar->setValue(int(perMille));
    bar->setProperty("zeroTo20LoResValue", uint(colourValue));
    bar->setFormat(QStringLiteral("%1 (%p%)").arg(sizeToString(qint64(used), decimals)));
    // Qt does not re-evaluate property selectors when a dynamic property changes; setting the same
    // sheet again makes the new colour value take effect.
    bar->setStyleSheet(bar->styleSheet());
}

void adjustSizeUpwards(QWidget *w)
{
    ZQ_ASSERT(w);
    // Works from the inside out, so each parent adjusts to a child that already has its new size,
    // and stops after the window.
    for (QWidget *widget = w; widget; widget = widget->isWindow() ? nullptr : widget->parentWidget())
        widget->adjustSize();
}

} // namespace CGuiHelper
