#pragma once

#include "torvel_export.h"

#include <QString>
#include <QUrl>

/*
 * One font face known to the font pool, owned by it. A face with an id is registered with the
 * font database; destroying it removes the application font again. Main thread only.
 */
class TORVEL_EXPORT TorvelFontInfo
{
public:
    TorvelFontInfo() = default;
    ~TorvelFontInfo();

    int id = -1;
    QString family;
    QString style;
    QUrl url;
    // Found in a platform font folder: never counted, never removed by use.
    bool installed = false;
    int refs = 1;

private:
    Q_DISABLE_COPY_MOVE(TorvelFontInfo)
};
