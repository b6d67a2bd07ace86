/*
 * Keeps one connection to the PulseAudio server and turns its callback interface into blocking
 * calls; the master volume goes through amixer instead. A caller locks the main loop, starts an
 * operation and sleeps in waitFor() until a callback on the PulseAudio thread has stored the
 * result and signalled. Server events become LvPlatformNotifications signals on that thread. When
 * no server answers or the connection breaks, reconnectPending is set and reconnect() tries again
 * from the main thread until a context is ready. The requests need startPulseAudio() first;
 * without a main loop or context they return empty results.
 */
#include "lvplatform.h"
#include "lvplatform_p.h"
#include "lvplatformnotifications.h"
#include "xdispatch.h"
#include "xlogger.h"

#include <QAudioDevice>
#include <QCoreApplication>
#include <QDebug>
#include <QProcess>
#include <QRegularExpression>

#include <pulse/pulseaudio.h>

#include <atomic>

namespace {

// The PulseAudio state; the context pointer is read and written with the main loop locked.
pa_threaded_mainloop *paMainLoop = nullptr;
pa_mainloop_api *paApi = nullptr;
pa_context *paContext = nullptr;
pa_volume_t lastSinkVolume = 0; // PulseAudio thread only

std::atomic<qint64> retryFirstMs{500};
std::atomic<qint64> retryMaximumMs{30000};
// True from a break or a failed start until a context is ready again, so that only one chain of
// retries runs.
bool reconnectPending = false; // with the loop locked
// Main thread: init() left the start to its caller, who has not made it yet.
bool startLeft = false;

// The loop's own thread must not take its lock or wait: it is the thread that has to deliver the
// answer.
bool onPulseAudioThread()
{
    return paMainLoop && pa_threaded_mainloop_in_thread(paMainLoop);
}

// Waits, with the loop locked, until the operation finished; then releases it.
void waitFor(pa_operation *operation)
{
    // A loop, because a signal says only that something happened: it may come from another request
    // or from one entry of a list. The wait releases the lock while it sleeps, which lets the
    // callbacks run.
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING)
        pa_threaded_mainloop_wait(paMainLoop);
    pa_operation_unref(operation);
}

void signalWaiter(pa_context *, int, void *)
{
    pa_threaded_mainloop_signal(paMainLoop, 0);
}

void reconnect(int attempt);

// Waits the pause of this attempt, then counts one higher: with the default delays attempts 0, 1
// and 2 pause for 500, 1000 and 2000 ms.
void scheduleReconnect(int attempt)
{
    XDispatch::main()->postLater(nullptr, QString(), LvPlatform::pulseAudioRetryDelay(attempt),
        [attempt] { reconnect(attempt + 1); });
}

// What amixer said on its error output when it failed, for the log; empty when it succeeded.
// Without a sound server that is ALSA's few lines and amixer's own last one.
QString amixerFailure(QProcess &amixer)
{
    if (amixer.exitStatus() == QProcess::NormalExit && amixer.exitCode() == 0)
        return QString();
    return QStringLiteral("[LvPlatform] amixer failed (exit code %1): %2")
        .arg(amixer.exitCode())
        .arg(XLogger::excerptUtf8(amixer.readAllStandardError().trimmed(), 1000));
}

bool isReconnectPending()
{
    pa_threaded_mainloop_lock(paMainLoop);
    const bool pending = reconnectPending;
    pa_threaded_mainloop_unlock(paMainLoop);
    return pending;
}

// Main thread: makes a new context until one is connected. A retry left over from before a
// stop, or one that another retry made unnecessary, ends here.
void reconnect(int attempt)
{
    if (!paMainLoop || !isReconnectPending())
        return;
    // The broken context has to go first: initPulseAudioContext() keeps one that is already held.
    LvPlatform::clearPulseAudioContext();
    LvPlatform::initPulseAudioContext();
    if (LvPlatform::isPulseAudioConnected()) {
        pa_threaded_mainloop_lock(paMainLoop);
        reconnectPending = false;
        pa_threaded_mainloop_unlock(paMainLoop);
        Q_EMIT LvPlatformNotifications::instance()->audioServerChanged();
        return;
    }
    scheduleReconnect(attempt);
}

// Called with the sink and once more with eol set, which carries no data. The channels are
// averaged, so 40000 and 50000 count as 45000; an event that leaves this figure as it was is not
// passed on.
void sinkInfoChanged(pa_context *, const pa_sink_info *info, int eol, void *)
{
    if (eol || !info)
        return;
    const pa_volume_t volume = pa_cvolume_avg(&info->volume);
    if (volume == lastSinkVolume)
        return;
    lastSinkVolume = volume;
    Q_EMIT LvPlatformNotifications::instance()->systemVolumeChanged();
}

void subscriptionEvent(
    pa_context *context, pa_subscription_event_type_t type, uint32_t index, void *)
{
    // Facility and type are separate bit fields of one value, so both are compared at once: a
    // changed server is 0x07 | 0x10 = 0x17, a new sink 0 | 0 = 0.
    const int event
        = type & (PA_SUBSCRIPTION_EVENT_FACILITY_MASK | PA_SUBSCRIPTION_EVENT_TYPE_MASK);
    // A sink that comes or goes changes the list of outputs.
    if (event == (PA_SUBSCRIPTION_EVENT_SERVER | PA_SUBSCRIPTION_EVENT_CHANGE)
        || event == (PA_SUBSCRIPTION_EVENT_SINK | PA_SUBSCRIPTION_EVENT_NEW)
        || event == (PA_SUBSCRIPTION_EVENT_SINK | PA_SUBSCRIPTION_EVENT_REMOVE)) {
        // Emitted on the PulseAudio thread. A receiver that queries the server in turn, as
        // LvMediaDevices does, must get the signal queued in its own thread, because the queries
        // wait for this one.
        Q_EMIT LvPlatformNotifications::instance()->audioServerChanged();
        return;
    }
    if (event != (PA_SUBSCRIPTION_EVENT_SINK | PA_SUBSCRIPTION_EVENT_CHANGE))
        return;
    // The event carries only the sink's index, so the volume is fetched. This thread cannot wait
    // for it; dropping the reference does not cancel the request, and sinkInfoChanged() still gets
    // the answer.
    if (pa_operation *operation
        = pa_context_get_sink_info_by_index(context, index, sinkInfoChanged, nullptr))
        pa_operation_unref(operation);
}

// Runs on the PulseAudio thread with the loop locked, so paContext and reconnectPending are read
// here without locking.
void contextStateChanged(pa_context *context, void *)
{
    switch (pa_context_get_state(context)) {
    case PA_CONTEXT_FAILED:
        // paContext is set only once a context was ready, so a match is an established connection;
        // otherwise it is the one initPulseAudioContext() is still waiting for.
        if (context == paContext) {
            // A working connection broke: start again on the main thread, once per break.
            if (!reconnectPending) {
                reconnectPending = true;
                // Moved to the main thread, because replacing the context locks and waits, which
                // this thread must not do.
                XDispatch::main()->post(nullptr, QString(), [] {
                    qInfo("[LvPlatform] pa_context failed, try to reconnect.");
                    reconnect(0);
                    // Still gone: whoever shows the server's state looks again.
                    if (!LvPlatform::isPulseAudioConnected())
                        Q_EMIT LvPlatformNotifications::instance()->audioServerChanged();
                });
            }
        } else {
            pa_threaded_mainloop_signal(paMainLoop, 0);
        }
        break;
    case PA_CONTEXT_READY:
    case PA_CONTEXT_TERMINATED:
        pa_threaded_mainloop_signal(paMainLoop, 0);
        break;
    default:
        break;
    }
}

struct DisplayNameRequest
{
    QString name;
};

// "<active port> - <device.description> (<alsa.name>)"
QString sinkDisplayName(const pa_sink_info *info)
{
    // Either property may be missing; a null pointer becomes an empty string. Port "Speakers",
    // description "Built-in Audio" and name "ALC257" give "Speakers - Built-in Audio (ALC257)".
    // With nothing known the separators remain, so a sink that was found never has an empty name.
    const char *description = pa_proplist_gets(info->proplist, "device.description");
    const char *alsaName = pa_proplist_gets(info->proplist, "alsa.name");
    return QStringLiteral("%1 - %2 (%3)")
        .arg(info->active_port ? QString::fromUtf8(info->active_port->description) : QString(),
            QString::fromUtf8(description), QString::fromUtf8(alsaName));
}

void sinkInfoForName(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    // Every call wakes the waiter: a sink that vanished ends the request with an error or eol.
    if (!eol && info)
        static_cast<DisplayNameRequest *>(userdata)->name = sinkDisplayName(info);
    pa_threaded_mainloop_signal(paMainLoop, 0);
}

// Comes once per sink and once more at the end. The strings in `info` last only for the call,
// hence the copies; the list belongs to audioOutputs(), which sleeps in waitFor() meanwhile.
void sinkInfoForList(pa_context *, const pa_sink_info *info, int eol, void *userdata)
{
    if (!eol && info) {
        static_cast<QList<LvPlatform::AudioOutput> *>(userdata)->append(
            {QByteArray(info->name), sinkDisplayName(info)});
    }
    pa_threaded_mainloop_signal(paMainLoop, 0);
}

} // namespace

void LvPlatformPrivate::setAudioStartLeft(bool left)
{
    startLeft = left;
}

void LvPlatform::startPulseAudio()
{
    startLeft = false;
    // A second call keeps the running loop and only makes sure of the context.
    if (!paMainLoop) {
        paMainLoop = pa_threaded_mainloop_new();
        if (!paMainLoop) {
            qWarning("[LvPlatform] pa_threaded_mainloop_new failed");
            return;
        }
        if (pa_threaded_mainloop_start(paMainLoop) < 0) {
            qWarning("[LvPlatform] pa_threaded_mainloop_start failed");
            pa_threaded_mainloop_free(paMainLoop);
            paMainLoop = nullptr;
            return;
        }
    }
    initPulseAudioContext();
    if (isPulseAudioConnected())
        return;
    // No server yet: keep looking as after a break, so that one started later is noticed.
    pa_threaded_mainloop_lock(paMainLoop);
    // A chain of retries already under way goes on alone; a second one would double the attempts.
    const bool scheduled = reconnectPending;
    reconnectPending = true;
    pa_threaded_mainloop_unlock(paMainLoop);
    if (!scheduled)
        scheduleReconnect(0);
}

void LvPlatform::stopPulseAudio()
{
    // An end that comes before the start that was left to the caller (a quit during the start).
    if (startLeft && !paMainLoop)
        return;
    // Before the loop is stopped, since releasing the context needs its lock.
    clearPulseAudioContext();
    if (paMainLoop) {
        // The API table belongs to the main loop and goes with it; a later start fetches it again.
        paApi = nullptr;
        // Stopping joins the loop's thread, so the lock must not be held here, and afterwards the
        // flag needs none. Retries still queued find no main loop and end.
        pa_threaded_mainloop_stop(paMainLoop);
        pa_threaded_mainloop_free(paMainLoop);
        paMainLoop = nullptr;
        reconnectPending = false;
    }
}

void LvPlatform::initPulseAudioContext()
{
    if (!paMainLoop || onPulseAudioThread()) {
        qWarning("[LvPlatform] pa_context must be inited when pa_mainloop set and not in event "
                 "thread");
        return;
    }
    pa_threaded_mainloop_lock(paMainLoop);
    if (paContext) {
        pa_threaded_mainloop_unlock(paMainLoop);
        return;
    }
    if (!paApi)
        paApi = pa_threaded_mainloop_get_api(paMainLoop);
    const QByteArray name = QCoreApplication::applicationName().toUtf8();
    pa_context *context = pa_context_new(paApi, name.constData());
    if (!context) {
        pa_threaded_mainloop_unlock(paMainLoop);
        return;
    }
    pa_context_set_state_callback(context, contextStateChanged, nullptr);
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
        // State changes wake this loop; it ends on READY or on a failed or terminated state. The
        // wait releases the lock, so requests from other threads may run meanwhile and find no
        // context.
        for (;;) {
            const pa_context_state_t state = pa_context_get_state(context);
            if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state))
                break;
            pa_threaded_mainloop_wait(paMainLoop);
        }
    }
    if (pa_context_get_state(context) != PA_CONTEXT_READY) {
        // Holding a failed context would make every later request fail: let it go.
        pa_context_set_state_callback(context, nullptr, nullptr);
        pa_context_disconnect(context);
        pa_context_unref(context);
        pa_threaded_mainloop_unlock(paMainLoop);
        return;
    }
    pa_context_set_subscribe_callback(context, subscriptionEvent, nullptr);
    if (pa_operation *operation = pa_context_subscribe(context,
            pa_subscription_mask_t(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SERVER),
            signalWaiter, nullptr)) {
        waitFor(operation);
    } else {
        qWarning() << "[LvPlatform] pa_context_subscribe not available"
                   << pa_context_errno(context);
    }
    qInfo("[LvPlatform] pa_context inited");
    // Set last: until here contextStateChanged() takes a failure for one of connecting and wakes
    // the waiter instead of starting retries.
    paContext = context;
    pa_threaded_mainloop_unlock(paMainLoop);
}

void LvPlatform::clearPulseAudioContext()
{
    if (!paMainLoop || onPulseAudioThread()) {
        qWarning("[LvPlatform] pa_context must be cleared when pa_mainloop set and not in event "
                 "thread");
        return;
    }
    pa_threaded_mainloop_lock(paMainLoop);
    if (paContext) {
        // The callbacks come off first: disconnecting changes the context's state, and a
        // deliberate release is not to be handled as an event.
        pa_context_set_state_callback(paContext, nullptr, nullptr);
        pa_context_set_subscribe_callback(paContext, nullptr, nullptr);
        pa_context_disconnect(paContext);
        pa_context_unref(paContext);
        paContext = nullptr;
    }
    pa_threaded_mainloop_unlock(paMainLoop);
}

bool LvPlatform::isPulseAudioConnected()
{
    if (!paMainLoop)
        return false;
    pa_threaded_mainloop_lock(paMainLoop);
    // A broken context stays in paContext until reconnect() replaces it, so holding one is not
    // enough.
    const bool connected = paContext && pa_context_get_state(paContext) == PA_CONTEXT_READY;
    pa_threaded_mainloop_unlock(paMainLoop);
    return connected;
}

void LvPlatform::setPulseAudioRetryDelay(qint64 firstMs, qint64 maximumMs)
{
    retryFirstMs.store(qMax<qint64>(1, firstMs));
    retryMaximumMs.store(qMax<qint64>(1, maximumMs));
}

qint64 LvPlatform::pulseAudioRetryDelay(int attempt)
{
    const qint64 maximum = retryMaximumMs.load();
    qint64 delay = retryFirstMs.load();
    // With 500 and 30000, attempt 3 gives 4000, and attempt 6 reaches 32000, cut to 30000. Ending
    // at the maximum also keeps a high attempt number from overflowing the delay.
    for (int i = 0; i < attempt && delay < maximum; ++i)
        delay *= 2;
    return qMin(delay, maximum);
}

void LvPlatform::setDefaultAudioOutputDevice(const QAudioDevice &device)
{
    if (!device.isNull())
        setDefaultAudioOutput(device.id());
}

void LvPlatform::setDefaultAudioOutput(const QByteArray &id)
{
    if (id.isEmpty() || !paMainLoop)
        return;
    pa_threaded_mainloop_lock(paMainLoop);
    if (paContext) {
        if (pa_operation *operation
            = pa_context_set_default_sink(paContext, id.constData(), signalWaiter, nullptr)) {
            waitFor(operation);
        } else {
            qWarning() << "[LvPlatform] pa_context_set_default_sink not available" << id
                       << pa_context_errno(paContext);
        }
    }
    pa_threaded_mainloop_unlock(paMainLoop);
}

QString LvPlatform::audioDeviceDisplayName(const QAudioDevice &device)
{
    if (device.isNull())
        return {};
    const QString name = audioOutputDisplayName(device.id());
    // The name is empty only when the sink was not found or could not be asked for.
    return name.isEmpty() ? device.description() : name;
}

QString LvPlatform::audioOutputDisplayName(const QByteArray &id)
{
    // The PulseAudio thread writes into this local, so waitFor() has to finish before the function
    // returns.
    DisplayNameRequest request;
    if (paMainLoop && !id.isEmpty()) {
        pa_threaded_mainloop_lock(paMainLoop);
        if (paContext) {
            if (pa_operation *operation = pa_context_get_sink_info_by_name(
                    paContext, id.constData(), sinkInfoForName, &request)) {
                waitFor(operation);
            } else {
                qWarning() << "[LvPlatform] pa_context_get_sink_info_by_name not available" << id
                           << pa_context_errno(paContext);
            }
        }
        pa_threaded_mainloop_unlock(paMainLoop);
    }
    return request.name;
}

QList<LvPlatform::AudioOutput> LvPlatform::audioOutputs()
{
    QList<AudioOutput> outputs;
    if (!paMainLoop)
        return outputs;
    pa_threaded_mainloop_lock(paMainLoop);
    if (paContext) {
        if (pa_operation *operation
            = pa_context_get_sink_info_list(paContext, sinkInfoForList, &outputs)) {
            waitFor(operation);
        } else {
            qWarning() << "[LvPlatform] pa_context_get_sink_info_list not available"
                       << pa_context_errno(paContext);
        }
    }
    pa_threaded_mainloop_unlock(paMainLoop);
    return outputs;
}

QByteArray LvPlatform::defaultAudioOutputId()
{
    QByteArray id;
    if (!paMainLoop)
        return id;
    pa_threaded_mainloop_lock(paMainLoop);
    if (paContext) {
        // Captures nothing, so that it converts to a C callback; the result travels through
        // `data`. Without a default sink the id stays empty.
        const auto serverInfo = [](pa_context *, const pa_server_info *info, void *data) {
            if (info && info->default_sink_name)
                *static_cast<QByteArray *>(data) = QByteArray(info->default_sink_name);
            pa_threaded_mainloop_signal(paMainLoop, 0);
        };
        if (pa_operation *operation = pa_context_get_server_info(paContext, serverInfo, &id))
            waitFor(operation);
    }
    pa_threaded_mainloop_unlock(paMainLoop);
    return id;
}

void LvPlatform::setSystemVolume(int volume)
{
    // 130 becomes "100% unmute" and -5 becomes "mute". Muting is a switch apart from the level, so
    // a positive value has to unmute as well.
    volume = qMin(volume, 100);
    const QString value
        = volume <= 0 ? QStringLiteral("mute") : QStringLiteral("%1% unmute").arg(volume);
    const QStringList arguments
        = QProcess::splitCommand(QStringLiteral("--quiet sset Master playback %1").arg(value));
    // Not detached, so that its error output reaches the log and not the terminal; started on
    // the main thread, whose event loop sees it end.
    XDispatch::main()->post(nullptr, QString(), [arguments] {
        auto *amixer = new QProcess(QCoreApplication::instance());
        amixer->setStandardOutputFile(QProcess::nullDevice());
        QObject::connect(amixer, &QProcess::finished, amixer, [amixer] {
            const QString failure = amixerFailure(*amixer);
            if (!failure.isEmpty())
                qWarning().noquote() << failure;
            amixer->deleteLater();
        });
        QObject::connect(
            amixer, &QProcess::errorOccurred, amixer, [amixer](QProcess::ProcessError error) {
                // finished() is not emitted for a process that never started, so the object is
                // released here; after a crash finished() still comes and does it.
                if (error == QProcess::FailedToStart)
                    amixer->deleteLater();
            });
        amixer->start(QStringLiteral("amixer"), arguments);
    });
}

bool LvPlatform::getSystemVolume(int &volume)
{
    // The first channel that matches counts: "Playback 32768 [50%] [on]" gives 50 and "on".
    static const QRegularExpression playback(
        QStringLiteral("Playback \\d+ \\[(\\d+)%\\] \\[(on|off)\\]"),
        QRegularExpression::CaseInsensitiveOption);
    QProcess amixer;
    amixer.start(QStringLiteral("amixer"), {QStringLiteral("sget"), QStringLiteral("Master")});
    // Needs no event loop, so a queue's thread can call this. False covers a program that did not
    // start as well as one still running after 30 s, which the destructor then kills.
    if (!amixer.waitForFinished(30000))
        return false;
    // A read fails on every start without a sound server: the log keeps why, the terminal not.
    const QString failure = amixerFailure(amixer);
    if (!failure.isEmpty())
        qInfo().noquote() << failure;
    const QRegularExpressionMatch match
        = playback.match(QString::fromUtf8(amixer.readAllStandardOutput()));
    if (!match.hasMatch())
        return false;
    // A muted channel still shows its level, as in "[50%] [off]", so the switch is looked at
    // before the number.
    if (match.captured(2) == QLatin1String("off")) {
        volume = 0;
        return true;
    }
    bool ok = false;
    volume = match.captured(1).toInt(&ok);
    return ok;
}

void LvPlatform::openAudioSettings()
{
    LvPlatformPrivate::startDesktopSettings(QStringLiteral("sound"),
        QStringLiteral("kcm_pulseaudio"), "[LvPlatform] open audio settings not supported yet");
}
