#pragma once

#include "lvshared_export.h"

#include <QObject>

/*
 * What set an analytics event off. A type of its own so that headers which name it (the monitor
 * model) need not include the analytics front; LvDataCollection knows it as
 * LvDataCollection::TriggerSource, with its values.
 */
class LVSHARED_EXPORT LvTriggerSource
{
    Q_GADGET

public:
    enum TriggerSource {
        SOURCE_USER,
        SOURCE_SYNC,
        SOURCE_EXIT,
        SOURCE_RESTORE,
        SOURCE_OTHER_FUNCTION,
        SOURCE_FIRST_LAUNCH,
    };
    Q_ENUM(TriggerSource)
};
