#pragma once

#include "torvel_export.h"

#include <QMutex>

#include <type_traits>

class QObject;

/*
 * Process-wide singletons, reached as XS::singleton<T>() (XS derives from this class). A header
 * that only declares a singleton includes this file instead of all of xs.h.
 */
class TORVEL_EXPORT XSingleton
{
public:
    XSingleton() = delete;

    using SingletonCleanup = void (*)();

    // The storage of one class's singleton. Its members are declared here only: the library that
    // owns T defines them once (XS_DEFINE_SINGLETON in a .cpp) and its header declares them
    // (XS_DECLARE_SINGLETON), so every library and plug-in of the process shares one instance.
    template <typename T>
    struct SingletonData
    {
        static T *_instance;
        static QMutex _mutex;
        // Deletes the instance and resets the pointer, unless the instance is kept at the end (see
        // keptAtEnd); run by the application object's destructor.
        static void cleanup();
    };

    // The process-wide T, made on first use by the factory, or else by T's constructor with a null
    // parent. Any thread, between the application object's construction and its destruction; the
    // object then lives in the main thread. T's constructor must not ask for T's own instance.
    template <typename T>
    static T *singleton(T *(*factory)() = nullptr)
    {
        QMutexLocker locker(&SingletonData<T>::_mutex);
        if (!SingletonData<T>::_instance) {
            if (factory) {
                SingletonData<T>::_instance = factory();
            } else if constexpr (std::is_base_of_v<QObject, T>) {
                SingletonData<T>::_instance = new T(nullptr);
            } else {
                SingletonData<T>::_instance = new T();
            }
            if (SingletonData<T>::_instance)
                initSingleton(SingletonData<T>::_instance, &SingletonData<T>::cleanup);
        }
        return SingletonData<T>::_instance;
    }

    // Moves the object to the application object's thread, keeps QML from ever deleting it and runs
    // cleanup when the application object is destroyed (last registered first). Any thread.
    static void initSingleton(QObject *object, SingletonCleanup cleanup);
    // For classes that are not QObjects: only registers cleanup.
    static void initSingleton(void *object, SingletonCleanup cleanup);

    // For cleanup, before it deletes the object: true when the object must stay instead, because
    // work of the program's end still ran at its bound and may use it (a queue task in a bus
    // call, whose owner's barrier failed; a pool task of the object or of one of its
    // descendants). Such an object is kept for the rest of the process, never freed; the log
    // says so once. Main thread.
    static bool keptAtEnd(const void *object);
};

// In the owning library's public header, after the class T.
#define XS_DECLARE_SINGLETON(T)                                                                    \
    template <>                                                                                    \
    T *XSingleton::SingletonData<T>::_instance;                                                    \
    template <>                                                                                    \
    QMutex XSingleton::SingletonData<T>::_mutex;                                                   \
    template <>                                                                                    \
    void XSingleton::SingletonData<T>::cleanup();

// In one .cpp file of the owning library.
#define XS_DEFINE_SINGLETON(T)                                                                     \
    template <>                                                                                    \
    T *XSingleton::SingletonData<T>::_instance = nullptr;                                          \
    template <>                                                                                    \
    QMutex XSingleton::SingletonData<T>::_mutex{};                                                 \
    template <>                                                                                    \
    void XSingleton::SingletonData<T>::cleanup()                                                   \
    {                                                                                              \
        /* A kept instance stays the instance: a late task that asks for it must not build */      \
        /* a new one after the application object has gone. */                                     \
        if (XSingleton::keptAtEnd(_instance))                                                      \
            return;                                                                                \
        delete _instance;                                                                          \
        _instance = nullptr;                                                                       \
    }
