/*
 * Turns a strip id into icons: the id selects a resource path, the plain and the "@2x" file there
 * are each cut into squares, and squares of equal index share an icon.
 */
#include "resources/ImageStrip.h"

#include "resources/Resource.h"

#include <QImage>
#include <QPixmap>

namespace {

QString StripPath(int nId)
{
    switch (nId) {
    case IDB_TUNNEL_IMAGES:
        return QStringLiteral(":/images/normal");
    case IDB_STATE_IMAGES:
        return QStringLiteral(":/images/state");
    case IDR_EXPLORER:
        return QStringLiteral(":/images/toolbar");
    case IDR_MAINFRAME:
        return QStringLiteral(":/images/mainframe");
    default:
        return {};
    }
}

// Cuts a strip into square images as tall as the strip.
QList<QImage> Cut(const QImage &strip)
{
    QList<QImage> aImages;
    const int nSide = strip.height();
    // A strip that failed to load has height 0; without this exit x would never advance and the
    // loop never end.
    if (nSide <= 0)
        return aImages;
    // A 70x16 strip yields squares at 0, 16, 32 and 48; the last 6 columns are dropped.
    for (int x = 0; x + nSide <= strip.width(); x += nSide)
        aImages.append(strip.copy(x, 0, nSide, nSide));
    return aImages;
}

} // namespace

namespace ImageStrip {

QList<QIcon> Load(int nId)
{
    const QString strPath = StripPath(nId);
    if (strPath.isEmpty())
        return {};
    const QList<QImage> aSmall = Cut(QImage(strPath + QStringLiteral(".png")));
    const QList<QImage> aLarge = Cut(QImage(strPath + QStringLiteral("@2x.png")));
    QList<QIcon> aIcons;
    for (qsizetype i = 0; i < aSmall.size(); ++i) {
        QIcon icon;
        icon.addPixmap(QPixmap::fromImage(aSmall[i]));
        // The small strip sets the count; a missing or shorter large strip leaves icons with the
        // small size alone.
        if (i < aLarge.size())
            icon.addPixmap(QPixmap::fromImage(aLarge[i]));
        aIcons.append(icon);
    }
    return aIcons;
}

} // namespace ImageStrip
