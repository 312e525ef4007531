#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace Icons {

// The desktop's icon theme behind the numbered images: a number that names
// a common thing (a new folder, a warning, the trash, a spreadsheet, ...) is
// shown with the theme's icon of its freedesktop name, so the program looks
// like the rest of the desktop. Numbers without a fitting name (the logo,
// flags, backgrounds, the state marks painted over file icons) keep the
// program's own images. GUI thread only.
class CThemeIcons
{
public:
    // The theme looked in when the desktop's own theme lacks a name; Debian
    // installs it with adwaita-icon-theme.
    static QString fallbackThemeName();

    // Makes the fallback theme reachable: sets it as Qt's fallback theme and
    // adds the system icon folders to the theme search paths. Harmless to
    // call again.
    static void install();

    // The freedesktop names tried in order for an image number; empty when
    // the number keeps the program's own image.
    static QStringList names(int number);

    // The theme icon of the first of the number's names the themes hold;
    // a null icon when none does.
    static QIcon icon(int number);

    // The same for an image of the resource tree named by its path, numbered
    // or not; a null icon for a path without a fitting theme icon.
    static QStringList namesOfImage(const QString &resourcePath);
    static QIcon iconOfImage(const QString &resourcePath);

    // The picture of an image of the resource tree: the theme's where it has
    // one, drawn at the size of the image, else the image itself.
    static QPixmap pixmapOfImage(const QString &resourcePath);
    // A theme icon drawn at the size of the program's own image (32x32 when
    // that does not load), so layouts made for those images keep their
    // measures.
    static QPixmap pixmapAtOwnSize(const QIcon &themed, const QString &ownImage);

    // The theme icon of the first of these names the themes hold, or null.
    static QIcon firstAvailable(const QStringList &names);
};

} // namespace Icons
