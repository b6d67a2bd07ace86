#pragma once

#include "xfiledownload.h"

class XPolicy;

/*
 * A file download that stores what it receives as a seal file, public or private after the
 * policy's token, and checks the finished file against the MD5 of the plain content read back
 * through the seal. The target stays sealed.
 *
 * A seal cannot continue an earlier stream: startDownload() always starts from the first byte
 * and drops a partial temporary file. Start it through this type, not through XFileDownload.
 */
class TORVEL_EXPORT XSealFileDownload : public XFileDownload
{
    Q_OBJECT

public:
    // The policy is not owned and must outlive the download.
    XSealFileDownload(const ProtocolFactory &factory, QObject *parent, XPolicy *policy);
    ~XSealFileDownload() override;

    QIODevice *openFile(const QString &path) override;
    QString md5OfFile(const QString &path, qint64 size, std::atomic<bool> &stop,
        ProgressFunction progress) override;

    // resume is ignored: the transfer starts at 0.
    void startDownload(
        const QUrl &url, const QString &target, const QString &md5 = {}, bool resume = false);

private:
    XPolicy *const m_policy;
};
