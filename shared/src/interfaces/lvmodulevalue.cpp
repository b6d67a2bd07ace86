#include "lvmodulevalue.h"

#include <QSize>
#include <QString>

// Both kinds of holder are built once with the library, so that a change breaking either fails
// here rather than in the first module that uses it.
template class LvModuleValue<bool>;
template class LvModuleValue<int>;
template class LvModuleValue<QString>;

static_assert(std::is_same_v<LvModuleValue<int>, LvModuleValue<int, true>>,
    "an int is held in a lock-free atomic");
static_assert(std::is_same_v<LvModuleValue<QString>, LvModuleValue<QString, false>>,
    "a QString is held behind a mutex");
static_assert(std::is_same_v<LvModuleValue<QSize>, LvModuleValue<QSize, false>>,
    "a QSize, aligned below its size, is held behind a mutex");
