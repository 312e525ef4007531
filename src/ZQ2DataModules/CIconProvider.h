#pragma once

#include <QHash>
#include <QIcon>
#include <QPair>
#include <QPixmap>
#include <QString>
#include <QVector>

namespace Icons {

// The one table of every image the GUI shows: each image of the compiled-in
// resource tree has a fixed number (0 to 359; the gaps and a few rows are
// unregistered). Building the table loads nothing: an image is decoded the
// first time it is asked for and kept for the life of the object, a failed
// load as a null pixmap. GUI thread only.
class CIconProvider
{
public:
    CIconProvider();
    virtual ~CIconProvider();

    QIcon getIcon(int number);
    QPixmap getPixmap(int number);
    // The start picture of the splash screen (5).
    QPixmap getSplashPixmap();
    // The picture the tray icon's rotation turns (272).
    QPixmap getTrayAnimationPixmap();

    // The registrations in their order, (number, resource path); 102 comes
    // twice, its ICO form last.
    static QVector<QPair<int, QString>> registrations();
    // Images decoded by every provider of the process so far.
    static int decodeCount();

protected:
    // Replaces the resource path of a number whose image was not loaded yet.
    void setPixmapPath(int number, const QString &path);

private:
    void ensurePixmap(int pixmapNumber);
    void ensureIcon(int iconNumber);

    QHash<int, int> m_IconPixmaps;
    QHash<int, QString> m_PixmapPaths;
    QHash<int, QIcon> m_Icons;
    QHash<int, QPixmap> m_Pixmaps;
};

} // namespace Icons
