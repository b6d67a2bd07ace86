#pragma once

// What the download and update tests share: content that shows a byte out of place, and calls
// on the network thread.

#include "xdispatch.h"
#include "xnetworkcontext.h"

#include <QByteArray>

namespace DownloadTesting {

// Letters in a pattern that does not repeat at block sizes.
inline QByteArray content(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + (i * 7 + i / 251) % 26);
    return data;
}

// Runs the function on the network thread, where downloads and the shared download limit live,
// and returns once it has run; false when it could not run.
inline bool onNetworkThread(const XDispatch::Function &function)
{
    return XNetworkContext::instance()->dispatch()->sync(nullptr, function);
}

} // namespace DownloadTesting
