#pragma once

#include <QString>
#include <QStringList>

#include <initializer_list>

// A list of texts from a table row's literals.
inline QStringList strings(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}
