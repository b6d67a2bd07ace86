#pragma once

// What the analytics tests share: the log capture, a network context that believes it is online or
// offline, and the pending files of a service.

#include "logcapture.h"
#include "xanalyticsqueue.h"
#include "xenvironment.h"
#include "xnetworkcontext.h"
#include "xs.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStringList>
#include <QTest>
#include <QVariantMap>

#include <atomic>
#include <initializer_list>
#include <utility>

namespace AnalyticsTesting {

// Makes the network context see one usable interface, or none.
class FakeNetwork
{
public:
    static void install()
    {
        XNetworkContext::instance()->setInterfaceSource([] {
            QList<XNetworkContext::InterfaceInfo> list;
            if (s_online.load()) {
                XNetworkContext::InterfaceInfo info;
                info.name = QStringLiteral("eth0");
                info.humanReadableName = QStringLiteral("eth0 (fake)");
                info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
                info.addresses.append(QHostAddress(QStringLiteral("10.9.8.7")));
                list.append(info);
            }
            return list;
        });
    }
    // Returns once the context's status follows.
    static bool set(bool online)
    {
        s_online.store(online);
        XNetworkContext *context = XNetworkContext::instance();
        context->updateStatusLater(0);
        return QTest::qWaitFor([&] { return context->isAccessible() == online; }, 5000);
    }

private:
    static inline std::atomic<bool> s_online{false};
};

inline QString homeFile(const QString &name)
{
    return XEnvironment::homeDirPath() + QLatin1Char('/') + name;
}

// The lines of the file, empty ones left out.
inline QList<QByteArray> fileLines(const QString &path)
{
    QList<QByteArray> lines = XS::loadData(path).split('\n');
    lines.removeAll(QByteArray());
    return lines;
}

inline bool writeLines(const QString &path, const QList<QByteArray> &lines)
{
    QByteArray data;
    for (const QByteArray &line : lines)
        data += line + '\n';
    return XS::saveData(path, data);
}

// Removes a pending file and its upload file, also where a test made folders of them.
inline void removePendingFiles(const QString &name)
{
    for (const QString &path : {homeFile(name), homeFile(name + QLatin1String(".old"))}) {
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
}

// A map of texts, from literals.
inline QVariantMap pairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QVariantMap map;
    for (const auto &pair : list)
        map.insert(QString::fromLatin1(pair.first), QString::fromLatin1(pair.second));
    return map;
}

inline QString encipheredHex(const QString &text)
{
    return QString::fromLatin1(XS::encryptData(XS::Core, text.toUtf8()).toHex());
}

// A line of about `size` bytes that names its index.
inline QByteArray numberedLine(int index, int size = 0)
{
    QByteArray line = "n=" + QByteArray::number(index) + "&pad=";
    if (line.size() < size)
        line += QByteArray(size - line.size(), 'x');
    return line;
}

// The index that numberedLine() put into a line, or -1.
inline int lineNumber(const QByteArray &line)
{
    const XAnalyticsQueue::LineItems items = XAnalyticsQueue::splitLine(line);
    for (const auto &item : items) {
        if (item.first == "n")
            return item.second.toInt();
    }
    return -1;
}

} // namespace AnalyticsTesting
