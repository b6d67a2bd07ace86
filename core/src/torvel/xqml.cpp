#include "xqml.h"

#include <QJSValue>

QVariant XQml::unwrapValue(const QVariant &value)
{
    if (value.metaType() == QMetaType::fromType<QJSValue>())
        return value.value<QJSValue>().toVariant();
    return value;
}
