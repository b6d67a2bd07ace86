#pragma once

#include "torvel_export.h"
#include "xarchive.h"

#include <QSharedPointer>
#include <QString>
#include <QUrl>

#include <functional>

/*
 * The remote store of an XArchiveUpload. Each call gets the local catalogue first and answers
 * once through its completion function, from any thread and at any time, but not after the
 * engine is gone. Owned by the engine's owner.
 */
class TORVEL_EXPORT XArchiveUploadDelegate
{
public:
    // code 0 with the remote catalogue as it stands (empty when the store holds nothing).
    using BeginArchiveDone = std::function<void(int code, const QSharedPointer<XArchive> &remote)>;
    // code 0 with an upload URL, or an invalid URL when nothing needs uploading; the handle
    // comes back in endUpdateAsset.
    using BeginAssetDone
        = std::function<void(int code, const QString &handle, const QUrl &uploadUrl)>;
    // After a successful upload, again asks for the asset to be read from its file and sent once
    // more.
    using EndAssetDone = std::function<void(int code, bool again)>;
    using Done = std::function<void(int code)>;

    virtual ~XArchiveUploadDelegate();

    virtual void beginUpdateArchive(const QSharedPointer<XArchive> &local, BeginArchiveDone done)
        = 0;
    virtual void beginUpdateAsset(
        const QSharedPointer<XArchive> &local, const XArchive::Asset &asset, BeginAssetDone done)
        = 0;
    virtual void endUpdateAsset(const QSharedPointer<XArchive> &local, const QString &id,
        const QString &handle, bool uploaded, EndAssetDone done)
        = 0;
    virtual void removeAsset(const QSharedPointer<XArchive> &local, const QString &id, Done done)
        = 0;
    // Commits the remote update when success is true, else drops it.
    virtual void endUpdateArchive(const QSharedPointer<XArchive> &local, bool success, Done done)
        = 0;
};
