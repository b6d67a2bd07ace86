#pragma once

#include <cstdlib>
#include <memory>

// An xcb reply, freed with free() as xcb asks.
struct TestXcbFree
{
    void operator()(void *reply) const { std::free(reply); }
};
template <typename T>
using TestXcbReply = std::unique_ptr<T, TestXcbFree>;
