#include "xsingleton.h"

#include "xdispatchshutdown_p.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QList>
#include <QThread>

#include <atomic>

void XSingleton::initSingleton(QObject *object, SingletonCleanup cleanup)
{
    if (object) {
        if (QCoreApplication *application = QCoreApplication::instance())
            object->moveToThread(application->thread());
        else
            qWarning("[XS] singleton %s made before the application object",
                object->metaObject()->className());
        QJSEngine::setObjectOwnership(object, QJSEngine::CppOwnership);
    }
    initSingleton(static_cast<void *>(object), cleanup);
}

void XSingleton::initSingleton(void *object, SingletonCleanup cleanup)
{
    Q_UNUSED(object)
    if (cleanup) {
        qAddPostRoutine(cleanup);
        // No queue or pool task may run into a singleton while the singletons go, whatever the
        // order in which they were made.
        XDispatchShutdown::keepFirst();
    }
}

bool XSingleton::keptAtEnd(const void *object)
{
    if (!XDispatchShutdown::keeps(object))
        return false;
    // Reachable to the end, so that leak checkers do not count what is kept on purpose.
    static QList<const void *> *const kept = new QList<const void *>;
    static std::atomic<bool> said{false};
    kept->append(object);
    if (!said.exchange(true))
        qWarning("[XS] work still runs past the end's bound: the singletons it may use are kept");
    return true;
}
