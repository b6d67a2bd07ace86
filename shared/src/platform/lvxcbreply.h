#pragma once

#include <cstdlib>
#include <memory>

// An xcb reply, event or error, freed with free() as xcb asks.
struct LvXcbFree
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using LvXcbReply = std::unique_ptr<T, LvXcbFree>;
