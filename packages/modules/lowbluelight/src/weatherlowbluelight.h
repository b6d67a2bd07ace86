#pragma once

#include <QDateTime>
#include <QList>

// One point of the low-blue-light schedule: the level holds from this local time until the next
// point's.
struct WeatherLowBlueLight
{
    QDateTime time;
    int level = 0;

    bool operator==(const WeatherLowBlueLight &other) const = default;
};
