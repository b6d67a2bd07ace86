#pragma once

// What the download benchmarks share: nginx on 127.0.0.1 serving a folder, files of random
// bytes, curl as the reference client, peak-memory figures and a usable network context.
//
// RSS growth is the peak RSS during a transfer minus the RSS just before it. In this process the
// peak is reset before the transfer (/proc/self/clear_refs). curl runs as a child: its growth is
// its peak RSS for the file minus its peak RSS for an empty file from the same server, which is
// curl with its libraries loaded and nothing transferred. curl's peak comes from GNU time
// (scripts/install-deps.sh installs it); without it curl's growth shows as unknown.

#include "xnetworkcontext.h"
#include "xs.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QThread>
#include <QUrl>

#include <cstdio>
#include <cstring>

namespace NginxFixture {

constexpr qint64 MiB = 1024 * 1024;

// Content that no layer can compress or deduplicate (xorshift from the seed).
inline bool writeFile(const QString &path, qint64 size, quint32 seed = 2463534242u)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray block(int(qMin<qint64>(MiB, size)), Qt::Uninitialized);
    quint32 x = seed;
    for (qint64 written = 0; written < size; written += block.size()) {
        for (int i = 0; i + 4 <= block.size(); i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            memcpy(block.data() + i, &x, 4);
        }
        if (file.write(block) != block.size())
            return false;
    }
    return true;
}

inline quint16 freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// How nginx serves: plain HTTP/1.1 by default.
struct NginxOptions
{
    // With both PEM files: TLS with HTTP/2 offered (ALPN), as the program's servers do.
    QString certificatePath;
    QString keyPath;
    // Directives added to the server block ("limit_rate 2m;").
    QString serverDirectives;
};

// Starts nginx serving root + "/www" on a free port of 127.0.0.1; its files go under root.
inline bool startNginx(
    QProcess &nginx, const QString &root, quint16 *port, const NginxOptions &options = {})
{
    const QString program = QStandardPaths::findExecutable(
        QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
    if (program.isEmpty()) {
        std::fprintf(stderr, "nginx not found (scripts/install-deps.sh installs nginx-light)\n");
        return false;
    }
    *port = freePort();
    QString config = QStringLiteral("daemon off;\n"
                                    "master_process off;\n"
                                    "worker_processes 1;\n"
                                    "pid %1/nginx.pid;\n"
                                    "error_log %1/error.log warn;\n"
                                    "events { worker_connections 64; }\n"
                                    "http {\n"
                                    "    access_log off;\n"
                                    "    sendfile on;\n"
                                    "    tcp_nopush on;\n"
                                    "    client_body_temp_path %1/tmp/body;\n"
                                    "    proxy_temp_path %1/tmp/proxy;\n"
                                    "    fastcgi_temp_path %1/tmp/fastcgi;\n"
                                    "    uwsgi_temp_path %1/tmp/uwsgi;\n"
                                    "    scgi_temp_path %1/tmp/scgi;\n"
                                    "    server {\n"
                                    "        listen 127.0.0.1:%2%3;\n"
                                    "        root %1/www;\n"
                                    "%4"
                                    "    }\n"
                                    "}\n")
                         .arg(root)
                         .arg(*port);
    const bool tls = !options.certificatePath.isEmpty() && !options.keyPath.isEmpty();
    QString directives;
    if (tls) {
        directives
            += QStringLiteral("        ssl_certificate %1;\n        ssl_certificate_key %2;\n")
                   .arg(options.certificatePath, options.keyPath);
    }
    if (!options.serverDirectives.isEmpty())
        directives += QStringLiteral("        ") + options.serverDirectives + QLatin1Char('\n');
    config = config.arg(tls ? QStringLiteral(" ssl http2") : QString(), directives);
    if (!XS::saveData(root + QStringLiteral("/nginx.conf"), config.toUtf8())
        || !XS::makePath(root + QStringLiteral("/tmp")))
        return false;
    nginx.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    nginx.start(program,
        {QStringLiteral("-p"), root, QStringLiteral("-e"), root + QStringLiteral("/error.log"),
            QStringLiteral("-c"), root + QStringLiteral("/nginx.conf")});
    if (!nginx.waitForStarted(5000))
        return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, *port);
        if (socket.waitForConnected(100))
            return true;
        if (nginx.state() != QProcess::Running)
            break;
        QThread::msleep(50);
    }
    std::fprintf(stderr, "nginx did not start: %s\n",
        XS::loadData(root + QStringLiteral("/error.log")).constData());
    return false;
}

inline void stopNginx(QProcess &nginx)
{
    nginx.terminate();
    if (!nginx.waitForFinished(5000))
        nginx.kill();
}

// `curl -s -f -o output url`; its peak RSS in KiB goes to peakKiB (-1 when unknown). GNU time
// reports the peak: a child started from this process directly would count this process's peak
// too, since the kernel keeps the larger of the two across exec.
inline bool curl(const QUrl &url, const QString &output, qint64 *peakKiB = nullptr)
{
    static const QString time = QStandardPaths::findExecutable(
        QStringLiteral("time"), {QStringLiteral("/usr/bin"), QStringLiteral("/bin")});
    const QStringList curlArguments{QStringLiteral("curl"), QStringLiteral("-s"),
        QStringLiteral("-f"), QStringLiteral("-o"), output, url.toString()};
    QTemporaryFile report;
    QProcess process;
    if (time.isEmpty() || !report.open()) {
        process.start(curlArguments.first(), curlArguments.mid(1));
    } else {
        process.start(time,
            QStringList{
                QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report.fileName()}
                + curlArguments);
    }
    const bool done = process.waitForFinished(-1) && process.exitStatus() == QProcess::NormalExit
        && process.exitCode() == 0;
    if (peakKiB) {
        bool ok = false;
        *peakKiB = report.isOpen() ? report.readAll().trimmed().toLongLong(&ok) : -1;
        if (!ok)
            *peakKiB = -1;
    }
    return done;
}

// A figure of /proc/self/status in KiB ("VmRSS", "VmHWM").
inline qint64 statusKiB(const char *key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray prefix = QByteArray(key) + ':';
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray &line : lines) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// Sets the peak RSS back to the current RSS.
inline void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

// A growth in KiB as MiB text; a negative value is unknown.
inline QByteArray growthText(double kib)
{
    return kib < 0 ? QByteArray("unknown") : QByteArray::number(kib / 1024, 'f', 1) + " MiB";
}

// The RSS growth of this process across one piece of work, in KiB.
class RssGrowth
{
public:
    RssGrowth()
    {
        resetPeak();
        m_before = statusKiB("VmRSS");
    }
    qint64 kib() const { return statusKiB("VmHWM") - m_before; }

private:
    qint64 m_before = 0;
};

// Downloads need a usable network; the only traffic here goes to 127.0.0.1.
inline void makeNetworkAccessible()
{
    XNetworkContext *context = XNetworkContext::instance();
    context->setInterfaceSource([] {
        XNetworkContext::InterfaceInfo info;
        info.name = QStringLiteral("bench0");
        info.flags = QNetworkInterface::IsUp | QNetworkInterface::IsRunning;
        info.addresses.append(QHostAddress(QStringLiteral("192.0.2.10")));
        return QList<XNetworkContext::InterfaceInfo>{info};
    });
    context->updateStatusLater(0);
    for (int i = 0; i < 100 && !context->isAccessible(); ++i)
        QThread::msleep(10);
}

} // namespace NginxFixture
