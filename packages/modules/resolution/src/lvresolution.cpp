/*
 * Builds the list of sizes a monitor may be set to, and keeps the current size and upright flag in
 * step with the desktop, the stored setting and the user. Set-up comes first: readSchemaExt
 * settles the switch and the list and subscribes to geometry changes, and later calls rely on
 * that. Size changes then arrive by three ways, a user write, a sync or a restore, and each
 * reports an analytics event with its own source. Sizes are stored as text, so toString and
 * fromString must stay able to read each other.
 */
#include "lvresolution.h"

#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "lvplatform.h"
#include "lvplatformnotifications.h"
#include "xdispatch.h"
#include "xenvironment.h"
#include "xplatform.h"
#include "xxmlinput.h"

#include <QDebug>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>

namespace {

const QString SettingKey = QStringLiteral("resolution");

// Fewer pixels than this make a DDC/CI monitor's text unreadable.
constexpr qint64 MinimumArea = 921600;
constexpr qsizetype MaximumCount = 10;

qint64 area(const QSize &size)
{
    // Widened before multiplying, so the product is formed in 64 bits and cannot overflow an int.
    return qint64(size.width()) * size.height();
}

double ratio(const QSize &size)
{
    return double(size.width()) / double(size.height());
}

// The sizes of the largest one's shape and at least MinimumArea, thinned to MaximumCount evenly
// spread ones with both ends kept. `sizes` ascend by area.
QList<QSize> ddcResolutions(const QList<QSize> &sizes)
{
    // Needs a non-empty list sorted by area, since the last entry is taken as the largest. The
    // quotients are compared exactly: 1280x720 and 1920x1080 divide to the same double, while
    // 1366x768 gives about 1.7786 instead of 1.7778 and is dropped.
    const double shape = ratio(sizes.constLast());
    QList<QSize> kept;
    for (const QSize &size : sizes) {
        if (ratio(size) == shape && area(size) >= MinimumArea)
            kept << size;
    }
    const qsizetype count = kept.size();
    if (count <= MaximumCount)
        return kept;
    // Whole-number division keeps the inner positions short of the end: with 28 sizes the step is
    // 27 / 9 = 3, giving 0, 3 and so on to 24, then 27. Eight steps never reach the last position,
    // so it is not added twice.
    const qsizetype step = (count - 1) / (MaximumCount - 1);
    QList<QSize> thinned{kept.constFirst()};
    for (qsizetype k = 1; k <= MaximumCount - 2; ++k)
        thinned << kept.at(k * step);
    thinned << kept.constLast();
    return thinned;
}

} // namespace

LvResolution::LvResolution(LvMonitorModel *model)
    : LvModelModuleInterface(model)
    , m_resolutionEnable(XEnvironment::varDeviceChoice(QStringLiteral("using.resolution")).toBool())
{ }

LvResolution::~LvResolution() = default;

void LvResolution::readSchemaExt(const QByteArray &ext)
{
    if (!m_resolutionEnable)
        return;
    LvMonitorModel *model = monitorModel();
    // The built-in panel skips the category check and keeps the environment's choice; other
    // monitors need the category to stay switched on.
    if (model->isModelBuiltIn()) {
        m_resolutionList = builtInResolutionsFromSchema();
    } else {
        m_resolutionEnable = loadVCPFunctionOnOffByCategory(ext, QStringLiteral("Resolution"));
        if (!m_resolutionEnable)
            return;
    }
    // Serves two cases: a DDC/CI monitor, whose list is still empty here, and a built-in panel
    // whose computer has no usable row.
    if (m_resolutionList.isEmpty())
        m_resolutionList = LvPlatform::availableMonitorResolutions(model->handler(), refreshRate());
    // Has to run before ddcResolutions, which relies on ascending areas. Sizes of equal area keep
    // the order they came in.
    std::stable_sort(m_resolutionList.begin(), m_resolutionList.end(),
        [](const QSize &a, const QSize &b) { return area(a) < area(b); });
    if (!m_resolutionList.isEmpty() && model->isModelSupported())
        m_resolutionList = ddcResolutions(m_resolutionList);
    // Reached only when the module stays switched on, so a switched-off one never reacts to
    // geometry changes. The empty qOverload picks the variant without a source, which works it out
    // when the signal arrives.
    connect(LvPlatformNotifications::instance(), &LvPlatformNotifications::screenGeometryChanged,
        this, qOverload<>(&LvResolution::syncResolution));
}

void LvResolution::syncAtBeginning()
{
    if (!m_resolutionEnable)
        return;
    // Taken now: the first connection ends with the initial sync, before the main thread runs.
    const LvDataCollection::TriggerSource source = syncSource();
    if (XDispatch::isMainThread()) {
        syncResolution(source);
        return;
    }
    XDispatch::main()->post(
        this, QStringLiteral("syncResolution"), [this, source] { syncResolution(source); });
}

LvSyncTasks *LvResolution::syncPeriodically()
{
    return nullptr;
}

void LvResolution::loadSettings()
{
    if (!m_resolutionEnable)
        return;
    // The default is the current size as text. With nothing stored that is "-1x-1", which splits
    // into two numbers and reads back as the same invalid size.
    const QSize size
        = fromString(moduleSetting(SettingKey, toString(currentResolution())).toString());
    // No signal is emitted for loaded values. The flag set below is a first guess from the shape,
    // with a square counting as upright, until a sync reads the pivot.
    m_currentResolution.setValue(size);
    // Nothing stored reads -1 x -1, which tells nothing about the screen's shape.
    if (!size.isEmpty())
        m_isVertical.setValue(size.height() >= size.width());
}

void LvResolution::applyValues()
{
    if (!m_resolutionEnable)
        return;
    const QSize size = currentResolution();
    qInfo().noquote() << "[LvResolution] apply resolution:" << toString(size);
    LvPlatform::setResolution(
        monitorModel()->handler(), size, refreshRate(), true, LvPlatform::HidpiMatchCurrent);
    // Emitted although this method changes neither value, so that bound views read both again
    // after a restore.
    Q_EMIT currentResolutionChanged();
    Q_EMIT isVerticalChanged();
    fireCustomEvent(
        LvDataCollection::ACT_ADJUST_RESOLUTION, toString(size), LvDataCollection::SOURCE_RESTORE);
}

void LvResolution::setCurrentResolution(const QSize &size)
{
    if (size == currentResolution())
        return;
    qInfo().noquote() << "[LvResolution] setCurrentResolution:" << toString(size);
    // Kept before the desktop is switched: a geometry change caused by the switch then finds an
    // equal size in syncResolution and is not reported a second time as a sync.
    m_currentResolution.setValue(size);
    LvPlatform::setResolution(
        monitorModel()->handler(), size, refreshRate(), true, LvPlatform::HidpiMatchCurrent);
    setModuleSetting(SettingKey, toString(size));
    Q_EMIT currentResolutionChanged();
    fireCustomEvent(
        LvDataCollection::ACT_ADJUST_RESOLUTION, toString(size), LvDataCollection::SOURCE_USER);
}

void LvResolution::syncResolution()
{
    syncResolution(syncSource());
}

void LvResolution::syncResolution(LvDataCollection::TriggerSource source)
{
    LvMonitorModel *model = monitorModel();
    qInfo().noquote() << "[LvResolution] sync:" << model->modelName();
    const MonitorInfoPtr monitor = model->handler();
    const QSize size = LvPlatform::getMonitorResolution(monitor);
    const int pivot = LvPlatform::getMonitorPivot(monitor);
    // Quarter turns count as upright, 0 and 180 do not. The flag is handled before the size check
    // below, so it follows the screen even where the desktop gives no size.
    const bool upright = pivot == 90 || pivot == 270;
    if (upright != isVertical()) {
        qInfo().noquote() << "[LvResolution] sync isVertical changed:"
                          << (upright ? "true" : "false");
        m_isVertical.setValue(upright);
        Q_EMIT isVerticalChanged();
    }
    // A desktop that cannot tell the size gives an invalid one: no reading.
    if (!size.isValid() || size == currentResolution())
        return;
    qInfo().noquote() << "[LvResolution] sync resolution changed:" << toString(size);
    // Value and setting are updated before the signal, so a slot that reads either one sees the
    // new size.
    m_currentResolution.setValue(size);
    setModuleSetting(SettingKey, toString(size));
    Q_EMIT currentResolutionChanged();
    fireCustomEvent(LvDataCollection::ACT_ADJUST_RESOLUTION, toString(size), source);
}

QList<QSize> LvResolution::builtInResolutionsFromSchema() const
{
    const QString identifier = XPlatform::deviceModel();
    const QString path
        = QStringLiteral(":/%1/schema/Resolutions.xml").arg(LvPackage::packageName(this));
    XXmlInput input = XXmlInput::fromFile(path, XXmlInput::Bounds());
    // A missing file is an ordinary case and stays quiet, a refused one is logged. Both give an
    // empty list, which sends readSchemaExt to the desktop's sizes.
    if (input.isAbsent())
        return {};
    if (!input.isAccepted()) {
        qWarning().noquote() << "[LvResolution] resolution list refused:" << path
                             << input.refusal();
        return {};
    }

    QList<QSize> sizes;
    QXmlStreamReader &xml = input.reader();
    // Takes the first element with a matching identifier, whatever its tag name, and stops there.
    // A parse error also ends the loop, because the reader then reports its end.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        if (!attributes.hasAttribute(QLatin1String("Identifier"))
            || attributes.value(QLatin1String("Identifier")) != identifier) {
            continue;
        }
        const QStringList parts
            = attributes.value(QLatin1String("Resolutions")).toString().split(QLatin1Char(','));
        for (const QString &part : parts) {
            const QSize size = fromString(part);
            // Drops parts that fromString refuses, such as the empty text after a trailing comma
            // or the one a missing attribute yields.
            if (size.width() >= 0 && size.height() >= 0)
                sizes << size;
        }
        break;
    }
    return sizes;
}

QString LvResolution::toString(const QSize &size)
{
    return QStringLiteral("%1x%2").arg(size.width()).arg(size.height());
}

QSize LvResolution::fromString(const QString &text)
{
    const QStringList parts = text.trimmed().split(QLatin1Char('x'));
    // Also refuses an empty text, which splits into one empty part.
    if (parts.size() != 2)
        return QSize(-1, -1);
    return QSize(parts.at(0).toInt(nullptr, 10), parts.at(1).toInt(nullptr, 10));
}

LvDataCollection::TriggerSource LvResolution::syncSource() const
{
    return monitorModel()->isFirstTimeConnected() ? LvDataCollection::SOURCE_FIRST_LAUNCH
                                                  : LvDataCollection::SOURCE_SYNC;
}

int LvResolution::refreshRate() const
{
    // Rounding matters for fractional rates: 59.94 becomes 60, where a bare cast would give 59.
    return int(std::round(monitorModel()->getRefreshRate()));
}
