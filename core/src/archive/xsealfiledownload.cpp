/*
 * Puts a seal between the base download and the disk: received bytes pass through a seal writer,
 * and the checksum is computed on what a seal reader gives back.
 */
#include "xsealfiledownload.h"
#include "xpolicy.h"
#include "xs.h"
#include "xsealreader.h"
#include "xsealwriter.h"

XSealFileDownload::XSealFileDownload(
    const ProtocolFactory &factory, QObject *parent, XPolicy *policy)
    : XFileDownload(factory, parent), m_policy(policy)
{ }

XSealFileDownload::~XSealFileDownload() = default;

QIODevice *XSealFileDownload::openFile(const QString &path)
{
    // The caller gets the writer to own, or null when the seal could not be started.
    auto *writer = new XSealWriter(path, m_policy->privateToken());
    if (!writer->isValid()) {
        delete writer;
        return nullptr;
    }
    return writer;
}

QString XSealFileDownload::md5OfFile(
    const QString &path, qint64 size, std::atomic<bool> &stop, ProgressFunction progress)
{
    XSealReader reader(path, m_policy->privateToken());
    // A seal that cannot be opened gives an empty checksum.
    if (!reader.isValid())
        return QString();
    return QString::fromLatin1(XS::md5OfStream(&reader, size, stop, progress));
}

void XSealFileDownload::startDownload(
    const QUrl &url, const QString &target, const QString &md5, bool resume)
{
    Q_UNUSED(resume)
    // A partial sealed file cannot be continued: the base would fail to seek into it.
    XFileDownload::startDownload(url, target, md5, false);
}
