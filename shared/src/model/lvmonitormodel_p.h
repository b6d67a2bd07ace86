#pragma once

// The monitor model's private data, shared by the .cpp files of its areas.

#include "lvmonitormodel.h"
#include "lvsynctasks.h"
#include "lvwritequeue.h"
#include "xdispatch.h"

#include <QList>
#include <QMultiHash>
#include <QMutex>
#include <QMutexLocker>
#include <QPair>
#include <QSet>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <functional>

class LvMonitorModelPrivate
{
public:
    explicit LvMonitorModelPrivate(LvMonitorModel *owner)
        : owner(owner)
        , queue(new XDispatch(QStringLiteral("LvMonitorModelPrivate")))
        , writes(queue, owner->modelName())
    { }

    LvMonitorModel *const owner;
    QSharedPointer<XDispatch> queue;
    QString defaultNickName;
    QString userNickName;
    qint32 indexInSameNameModels = -1;
    qint32 indexInSameSerialNumberModels = -1;
    bool isModelBuiltIn = false;
    bool genericName = false;
    std::atomic_int initialSyncStatus{LvMonitorModel::InitialSyncIdle};
    QList<LvModelModuleInterface *> modules;
    LvPackage *package = nullptr;
    QList<QUrl> widgets;
    // Read by the first-launch events on the queue while the main thread may change it.
    mutable QMutex hiddenMutex;
    QList<QUrl> hiddenWidgets;
    bool erpLot5Enable = false;
    bool celLockEnable = false;
    bool ecoLockingEnable = false;
    QString serialNumber;
    QString panelName;
    std::atomic_bool aboutToDestroy{false};
    // The batch the walk runs; set, cleared and aborted under the lock, so that an abort never
    // reaches a batch that the walk has handed to deleteLater.
    QMutex batchMutex;
    LvSyncTasks *runningBatch = nullptr;
    std::atomic_bool isCurrentModel{false};
    std::atomic<LvVCPNode *> colorMode{nullptr};
    std::atomic_bool syncCurrentColorMode{false};
    std::atomic_bool osdLocked{false};
    std::atomic_bool erpLot5Locked{false};
    std::atomic_bool celLocked{false};
    std::atomic_bool osdVcpLocked{false};
    qint32 firmwareVersion = 0;
    std::atomic_bool ecoLockingPaused{false};
    std::atomic_bool appBannerVisible{true};
    std::atomic_bool autoSync{true};
    mutable QMutex pairsMutex;
    QMultiHash<QString, QPair<QObject *, QMetaMethod>> forceSyncPairs;
    mutable QMutex setsMutex;
    QSet<LvModelModuleInterface *> forceSync;
    QSet<LvModelModuleInterface *> otherFunctionTrigger;
    std::atomic_bool firstTimeConnected{false};
    QSet<LvModelModuleInterface *> skipApplyValues;

    // The periodic walk runs (a cycle that finds it running skips its own).
    std::atomic_bool walkRunning{false};

    // The writes of the model and its modules, ahead of the sync work.
    LvWriteQueue writes;

    // Set by the end, under storeMutex, which every store of a setting takes around its check
    // and its write: from then on only the write path stores (WriteStores).
    QMutex storeMutex;
    bool ending = false;

    // Marks the calling thread as running the write path of a model: what it stores counts also
    // once the end has begun.
    class WriteStores
    {
    public:
        WriteStores() { ++depth(); }
        ~WriteStores() { --depth(); }
        Q_DISABLE_COPY_MOVE(WriteStores)
        static bool active() { return depth() > 0; }

    private:
        static int &depth()
        {
            thread_local int count = 0;
            return count;
        }
    };

    // A function of the write path: its bus calls count as a write's (MonitorModel::WriteScope)
    // and its stores as the write path's. Empty stays empty.
    template <typename Result>
    static std::function<Result()> writePath(std::function<Result()> function)
    {
        if (!function)
            return {};
        return [function = std::move(function)] {
            const MonitorModel::WriteScope bus;
            const WriteStores stores;
            return function();
        };
    }

    // Whether a store may be made now; under storeMutex. Reads run on the queue, never on the
    // model's own thread.
    bool mayStore() const
    {
        return !ending || WriteStores::active() || QThread::currentThread() == owner->thread();
    }

    void mark(QSet<LvModelModuleInterface *> &set, LvModelModuleInterface *module, bool value)
    {
        QMutexLocker lock(&setsMutex);
        if (value)
            set.insert(module);
        else
            set.remove(module);
    }

    bool contains(const QSet<LvModelModuleInterface *> &set, LvModelModuleInterface *module) const
    {
        QMutexLocker lock(&setsMutex);
        return set.contains(module);
    }

    // A write waits only for the read in flight: the rest of the running batch is dropped.
    void abortBatch()
    {
        QMutexLocker lock(&batchMutex);
        if (runningBatch)
            runningBatch->abort();
    }

    // Lumex modes have codes of their own while HDR is on.
    bool writeColorMode(LvVCPNode *node, bool hdr)
    {
        int code = node->code();
        int shCode = node->SHCode();
        if (node->isLumex()) {
            if (hdr) {
                code = node->lumexCode();
                shCode = node->lumexSHCode();
            }
            node->setHdr(hdr);
        }
        return owner->MonitorModel::setColorMode(code, shCode, 0);
    }

    bool vcpLocked() const
    {
        return (erpLot5Enable && erpLot5Locked) || (celLockEnable && celLocked);
    }

    // The action registry, a child of the model; main thread.
    LvActionCoordinator *actionCoordinator = nullptr;
};
