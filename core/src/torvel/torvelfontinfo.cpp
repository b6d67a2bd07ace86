/*
 * Destroying a face unregisters its application font; a negative id means none was registered.
 */
#include "torvelfontinfo.h"

#include <QDebug>
#include <QFontDatabase>

TorvelFontInfo::~TorvelFontInfo()
{
    if (id < 0)
        return;
    qInfo() << "[FONT] remove custom font:" << family << style << "from:" << url;
    QFontDatabase::removeApplicationFont(id);
}
