#pragma once

// What the transfer and update tests share: content that shows a byte out of place, calls on
// the network thread, and the network context's view of the network.

#include "xdispatch.h"
#include "xnetworkcontext.h"

#include <QByteArray>
#include <QSemaphore>
#include <QTest>

#include <atomic>

namespace DownloadTesting {

// Letters in a pattern that does not repeat at block sizes.
inline QByteArray content(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char('a' + (i * 7 + i / 251) % 26);
    return data;
}

// Bytes of nearly every value, NUL, CR and LF among them, in a pattern of a prime length.
inline QByteArray binaryContent(int size)
{
    QByteArray data(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        data[i] = char(i * 7 % 251);
    return data;
}

// Runs the function on the network thread, where downloads and the shared download limit live,
// and returns once it has run; false when it could not run.
inline bool onNetworkThread(const XDispatch::Function &function)
{
    return XNetworkContext::instance()->dispatch()->sync(nullptr, function);
}

// Holds the network thread until released, so that tasks posted meanwhile queue up.
class NetworkThreadBlock
{
public:
    NetworkThreadBlock()
    {
        XNetworkContext::instance()->dispatch()->post(nullptr, QString(), [this] {
            m_entered.release();
            m_release.acquire();
        });
        m_entered.acquire();
    }
    ~NetworkThreadBlock() { release(); }
    void release()
    {
        if (!m_released.exchange(true))
            m_release.release();
    }

private:
    QSemaphore m_entered;
    QSemaphore m_release;
    std::atomic<bool> m_released{false};
};

// Rows of a transfer's stop while the network thread is busy: how often it is started meanwhile
// ("starts"), and whether the stop waits until the request reached the server ("requested").
inline void addStopRows()
{
    QTest::addColumn<int>("starts");
    QTest::addColumn<bool>("requested");
    QTest::newRow("stopped while its start waits on the network thread") << 1 << false;
    QTest::newRow("started twice while the network thread is busy, then stopped") << 2 << false;
    QTest::newRow("stopped once its request reached the server") << 1 << true;
}

// The network context sees one running interface, or none: downloads talk to 127.0.0.1 only,
// whatever the machine's own network.
inline void setAccessible(bool accessible)
{
    XNetworkContext *context = XNetworkContext::instance();
    context->setInterfaceSource([accessible] {
        QList<XNetworkContext::InterfaceInfo> list;
        if (accessible) {
            XNetworkContext::InterfaceInfo info;
            info.name = QStringLiteral("test0");
            info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
            info.addresses.append(QHostAddress(QStringLiteral("192.0.2.10")));
            list.append(info);
        }
        return list;
    });
    context->updateStatusLater(0);
    QTRY_COMPARE(context->isAccessible(), accessible);
}

} // namespace DownloadTesting
