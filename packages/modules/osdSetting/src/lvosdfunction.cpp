/*
 * Carries the one kept value of an option between the view, the monitor and the stored settings.
 * The kind supplies the conversions through its virtual methods, and the four protected operations
 * here fix the order of steps around them: the monitor first, then the kept value and its setting,
 * the change signal last.
 */
#include "lvosdfunction.h"

#include "lvmonitormodel.h"
#include "lvosdsetting.h"

#include <QDebug>

namespace {

// A kept value as the debug stream writes the value itself: true/false, or the quoted name.
struct Shown
{
    // A reference, so a Shown must not outlive its value; each use here lasts for one log
    // statement.
    const QVariant &value;
};

QDebug operator<<(QDebug debug, Shown shown)
{
    if (shown.value.typeId() == QMetaType::Bool)
        return debug << shown.value.toBool();
    return debug << shown.value.toString();
}

} // namespace

LvOsdFunction::LvOsdFunction(LvOsdSetting *setting, const QString &name, int code, bool enabled,
    const QVariantMap &extraHint)
    : QObject(setting)
    , m_setting(setting)
    , m_name(name)
    , m_code(code)
    , m_enabled(enabled)
    , m_extraHint(extraHint)
{ }

LvOsdFunction::~LvOsdFunction() = default;

void LvOsdFunction::requestValue(const QString &task, const QVariant &value)
{
    LvMonitorModel *model = m_setting->monitorModel();
    const QString key = m_name + u' ' + task;
    if (model->requestedValue(this, key, this->value()) == value)
        return;
    // Both run on the queue, one after the other: the refusal reaches the signal's emission.
    auto writeOk = std::make_shared<bool>(true);
    // The callbacks run after this call has returned, so they hold `value` by copy and share
    // `writeOk`.
    model->postWrite(
        this, key, value,
        [this, value, writeOk] {
            qInfo() << logTag() << "set" << m_name << ":" << Shown{value};
            *writeOk = writeValue(value);
            return *writeOk;
        },
        [this, value] {
            keepValue(value);
            m_setting->setModuleSetting(m_name, value);
        },
        [this, writeOk] {
            // Raised just around the emission: directly connected slots run inside emitChanged and
            // see it, while a slot queued to another thread may find it already lowered.
            m_snappingBack = !*writeOk;
            emitChanged();
            m_snappingBack = false;
        },
        [this, value] { m_setting->setModuleSetting(m_name, value); });
}

void LvOsdFunction::syncValue()
{
    if (!m_enabled)
        return;
    qInfo() << logTag() << "sync:" << m_setting->monitorModel()->modelName();
    QVariant read;
    if (!readValue(read) || read == value())
        return;
    qInfo() << logTag() << "sync" << m_name << "changed:" << Shown{read};
    // Kept before the signal, because slots read the new value from the function while it is being
    // emitted.
    keepValue(read);
    m_setting->setModuleSetting(m_name, read);
    emitChanged();
}

void LvOsdFunction::loadValue()
{
    QVariant stored = m_setting->moduleSetting(m_name, value());
    // Brings the stored value to the kind's own type; one that cannot be converted is dropped and
    // the kept value stays.
    if (stored.convert(value().metaType()))
        keepValue(stored);
}

void LvOsdFunction::applyValue()
{
    if (!m_enabled)
        return;
    const QVariant kept = value();
    qInfo() << logTag() << "apply" << m_name << ":" << Shown{kept};
    // The signal follows whether or not the monitor took the write, and the kept value is the same
    // in both cases.
    writeValue(kept);
    emitChanged();
}

bool LvOsdFunction::getVCP(int &value)
{
    return m_setting->getVCP(m_code, value);
}

bool LvOsdFunction::setVCP(int value)
{
    return m_setting->setVCP(m_code, value);
}
