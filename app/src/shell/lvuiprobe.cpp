/*
 * Turns the running program's Qt Quick windows into a JSON snapshot on disk. A repeating scan
 * hooks windows it has not met and compares their titles and places with the last scan; a
 * difference there, a swapped frame or a pointer event restarts a single-shot timer. When that
 * timer runs out, the writer either postpones itself because a window still has something pending,
 * or walks the item tree of each visible window and replaces the file. The places and pointer
 * positions gathered by the hooks are kept per window until the writer reads them, and go when the
 * window is destroyed.
 */
#include "lvuiprobe.h"

#include "lvcontext.h"
#include "lvmonitormodel.h"

#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSaveFile>

#include <algorithm>

#include <private/qwindow_p.h>

namespace {

// Each restart begins the count anew: frames at 0, 16 and 32 ms give one description at about 182
// ms, and an animation that keeps drawing holds it off until it ends.
constexpr int SettleMs = 150;
constexpr int ScanMs = 250;
// How long a description waits for a window to draw or to stand where the program put it: a
// window manager may ignore a request and leave nothing to wait for.
constexpr int PendingMostMs = 2000;

// The window has a change that it has not drawn yet, or stands, as far as the window system has
// told, elsewhere than where the program asked for it.
bool changePending(QQuickWindow *window)
{
    // geometry() asks the platform window once there is one, while the private copy follows when
    // the window system's report is handled, so the two differ in between. This relies on Qt's
    // private headers.
    const QWindowPrivate *d = QWindowPrivate::get(window);
    return d->updateRequestPending || d->geometry != window->geometry();
}

// The QML type's name: "LvSwitch" for "LvSwitch_QMLTYPE_12", the class name otherwise.
QString typeName(const QObject *object)
{
    QString name = QString::fromLatin1(object->metaObject()->className());
    const qsizetype cut = name.indexOf(QLatin1String("_QML"));
    // In "LvSwitch_QMLTYPE_12" the cut is at 8. A name without the mark gives -1 and stays whole,
    // and a cut at 0 would leave nothing.
    return cut > 0 ? name.left(cut) : name;
}

// What kind of thing the item is for a test: the base types that matter, else empty.
QString kindOf(const QQuickItem *item)
{
    static const std::pair<const char *, const char *> kinds[] = {
        {"QQuickPopupItem", "Popup"},
        {"QQuickText", "Text"},
        {"QQuickImage", "Image"},
        {"QQuickTextInput", "TextInput"},
        {"QQuickTextEdit", "TextEdit"},
        {"QQuickComboBox", "ComboBox"},
        {"QQuickSlider", "Slider"},
        {"QQuickAbstractButton", "Button"},
        {"QQuickFlickable", "Flickable"},
    };
    // The first match wins. inherits() compares whole class names up the base classes, so a list
    // view counts as "Flickable", and "QQuickTextInput" does not match "QQuickText".
    for (const auto &[base, kind] : kinds) {
        if (item->inherits(base))
            return QString::fromLatin1(kind);
    }
    return {};
}

void putIfPresent(QJsonObject &out, const QObject *object, const char *name)
{
    const QVariant value = object->property(name);
    // A property the object lacks leaves no key, so a reader can tell "absent" from false, 0 or an
    // empty text.
    if (!value.isValid())
        return;
    // An enumeration has a type id of its own, not Int: without its branch an image's status would
    // be dropped, as values of types not listed here are.
    const QMetaType type = value.metaType();
    if (type.id() == QMetaType::Bool)
        out.insert(QLatin1String(name), value.toBool());
    else if (type.flags().testFlag(QMetaType::IsEnumeration))
        out.insert(QLatin1String(name), value.toInt());
    else if (type.id() == QMetaType::Double || type.id() == QMetaType::Float
        || type.id() == QMetaType::Int || type.id() == QMetaType::LongLong)
        out.insert(QLatin1String(name), value.toDouble());
    else if (type.id() == QMetaType::QString || type.id() == QMetaType::QUrl)
        out.insert(QLatin1String(name), value.toString());
}

// `inPopup`: the item lies in a popup (a combo box's list, a menu), which the window may cut.
void describe(QQuickItem *item, QQuickWindow *window, const QRectF &clip, qreal opacity,
    bool inPopup, QJsonArray &items)
{
    if (!item->isVisible())
        return;
    // Opacity multiplies down the tree: 0.1 in a parent and 0.05 here make 0.005, and the item is
    // left out with its whole subtree, since no child can raise the product again.
    opacity *= item->opacity();
    if (opacity <= 0.01)
        return;
    // Scene coordinates are those of the window's content, as the clip is. For a rotated or scaled
    // item this is the bounding rectangle.
    const QRectF scene = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    const QRectF shown = scene.intersected(clip);
    const QString kind = kindOf(item);
    const QVariant monitor = item->property("monitor");
    const bool wanted = !kind.isEmpty() || !item->objectName().isEmpty()
        || monitor.value<LvMonitorModel *>() != nullptr;
    // With a clip 200 wide, an item at x 150 and 100 wide is listed with width 50 and fullWidth
    // 100. An item failing this test still has its children visited below.
    if (wanted && shown.width() >= 1 && shown.height() >= 1) {
        QJsonObject out;
        const QPoint topLeft = window->mapToGlobal(shown.topLeft().toPoint());
        out.insert(QLatin1String("type"), typeName(item));
        out.insert(QLatin1String("kind"), kind);
        out.insert(QLatin1String("objectName"), item->objectName());
        out.insert(QLatin1String("x"), topLeft.x());
        out.insert(QLatin1String("y"), topLeft.y());
        out.insert(QLatin1String("width"), qRound(shown.width()));
        out.insert(QLatin1String("height"), qRound(shown.height()));
        // Where the whole item would stand, shown or not.
        const QPoint fullTopLeft = window->mapToGlobal(scene.topLeft().toPoint());
        out.insert(QLatin1String("fullX"), fullTopLeft.x());
        out.insert(QLatin1String("fullY"), fullTopLeft.y());
        out.insert(QLatin1String("fullWidth"), qRound(scene.width()));
        out.insert(QLatin1String("fullHeight"), qRound(scene.height()));
        out.insert(QLatin1String("enabled"), item->isEnabled());
        if (inPopup)
            out.insert(QLatin1String("inPopup"), true);
        if (auto *model = monitor.value<LvMonitorModel *>())
            out.insert(QLatin1String("monitor"), model->modelName());
        // A widget that opens a page of its own.
        if (item->property("page").value<QObject *>())
            out.insert(QLatin1String("hasPage"), true);
        for (const char *name :
            {"text", "displayText", "title", "checked", "value", "from", "to", "currentIndex",
                "count", "source", "status", "contentY", "contentHeight", "truncated"}) {
            putIfPresent(out, item, name);
        }
        items.append(out);
    }
    // Only a clipping item narrows the area. Children may draw outside a parent that does not
    // clip, so they are reached even when the parent has no size.
    const QRectF inner = item->clip() ? shown : clip;
    if (inner.isEmpty())
        return;
    // Set after the item's own entry, so an outermost popup item is not marked itself, only what
    // lies in it.
    inPopup = inPopup || item->inherits("QQuickPopupItem");
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        describe(child, window, inner, opacity, inPopup, items);
}

} // namespace

void LvUiProbe::startFromEnvironment(QObject *parent)
{
    const QString path = qEnvironmentVariable("LUMIVANE_UI_PROBE");
    // The parent is the only owner; no pointer is kept here.
    if (!path.isEmpty())
        new LvUiProbe(path, parent);
}

LvUiProbe::LvUiProbe(const QString &path, QObject *parent) : QObject(parent), m_path(path)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(SettleMs);
    connect(&m_settle, &QTimer::timeout, this, &LvUiProbe::write);
    m_scan.setInterval(ScanMs);
    connect(&m_scan, &QTimer::timeout, this, &LvUiProbe::scanWindows);
    // Nothing is written yet: the first description waits for a scan that finds a visible window,
    // or for an event of a hooked one.
    m_scan.start();
}

// New windows get watched; a window shown or hidden counts as a change as a frame does.
void LvUiProbe::scanWindows()
{
    QStringList shown;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    for (QWindow *window : windows) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick)
            continue;
        // Without this test each scan would connect the same window again. A destroyed window's
        // QPointer is null, so a new window at the same address still gets hooked.
        if (!m_watched.contains(quick)) {
            m_watched.append(quick);
            connect(quick, &QQuickWindow::frameSwapped, this, [this] { m_settle.start(); });
            // Where show() put it, before anything could move it.
            connect(quick, &QWindow::visibleChanged, this, [this, quick](bool visible) {
                if (visible)
                    m_shownAt.insert(quick, quick->geometry());
            });
            // The window serves only as a key here. A stale entry would otherwise pass to a later
            // window at the same address.
            connect(quick, &QObject::destroyed, this, [this, quick] {
                m_shownAt.remove(quick);
                m_pointer.remove(quick);
            });
            quick->installEventFilter(this);
            // Already visible when first met, so its visibleChanged has passed: the present place
            // stands in for the one it was shown at.
            if (quick->isVisible())
                m_shownAt.insert(quick, quick->geometry());
        }
        if (quick->isVisible()) {
            shown << QStringLiteral("%1:%2").arg(quick->title(),
                QString::number(quick->geometry().x()) + u','
                    + QString::number(quick->geometry().y()));
        }
    }
    m_watched.removeAll(nullptr);
    // Two windows give, for example, "A:0,0|B:40,60". Position is part of it because a move need
    // not draw a frame.
    const QString signature = shown.join(u'|');
    if (signature != m_shownWindows) {
        m_shownWindows = signature;
        m_settle.start();
    }
}

bool LvUiProbe::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) {
        auto *quick = static_cast<QQuickWindow *>(watched);
        // Both event types derive from QSinglePointEvent in Qt 6, and the filter is installed on
        // QQuickWindows alone; the two casts depend on that.
        m_pointer.insert(quick, static_cast<QSinglePointEvent *>(event)->position().toPoint());
        m_settle.start();
    }
    // The probe only listens: true would keep the event from the window.
    return false;
}

void LvUiProbe::write()
{
    // Only what a drawn frame shows, where the window system shows it.
    const QWindowList shown = QGuiApplication::topLevelWindows();
    const bool pending = std::any_of(shown.begin(), shown.end(), [](QWindow *window) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        return quick && quick->isVisible() && changePending(quick);
    });
    // The first postponement starts the clock, then each retry comes after SettleMs. If nothing
    // else restarts the timer, the retry at about 1950 ms still waits and the one at about 2100 ms
    // writes in spite of the pending change.
    if (pending && (!m_pendingSince.isValid() || m_pendingSince.elapsed() < PendingMostMs)) {
        if (!m_pendingSince.isValid())
            m_pendingSince.start();
        m_settle.start();
        return;
    }
    // A clock left running would use up the bound of the next wait before it began.
    m_pendingSince.invalidate();
    QJsonArray windows;
    const QWindowList all = QGuiApplication::topLevelWindows();
    for (QWindow *window : all) {
        auto *quick = qobject_cast<QQuickWindow *>(window);
        if (!quick || !quick->isVisible())
            continue;
        QJsonObject out;
        const QRect geometry = quick->geometry();
        out.insert(QLatin1String("title"), quick->title());
        out.insert(QLatin1String("objectName"), quick->objectName());
        out.insert(QLatin1String("x"), geometry.x());
        out.insert(QLatin1String("y"), geometry.y());
        out.insert(QLatin1String("width"), geometry.width());
        out.insert(QLatin1String("height"), geometry.height());
        out.insert(QLatin1String("active"), quick->isActive());
        // A window with no recorded place reports its present one.
        const QRect shownAt = m_shownAt.value(quick, geometry);
        out.insert(QLatin1String("shownAt"),
            QJsonObject{{QLatin1String("x"), shownAt.x()}, {QLatin1String("y"), shownAt.y()},
                {QLatin1String("width"), shownAt.width()},
                {QLatin1String("height"), shownAt.height()}});
        if (m_pointer.contains(quick)) {
            const QPoint pointer = m_pointer.value(quick);
            out.insert(QLatin1String("pointer"),
                QJsonObject{{QLatin1String("x"), pointer.x()}, {QLatin1String("y"), pointer.y()}});
        }
        // The main window's page, whose size the window's follows.
        if (auto *page = quick->property("currentPage").value<QQuickItem *>()) {
            out.insert(QLatin1String("page"),
                QJsonObject{{QLatin1String("objectName"), page->objectName()},
                    {QLatin1String("implicitWidth"), page->implicitWidth()},
                    {QLatin1String("implicitHeight"), page->implicitHeight()}});
        }
        QJsonArray items;
        // The walk starts with the whole window as the clip and full opacity; both can only shrink
        // on the way down.
        describe(quick->contentItem(), quick, QRectF(QPointF(0, 0), QSizeF(quick->size())), 1.0,
            false, items);
        out.insert(QLatin1String("items"), items);
        windows.append(out);
    }
    QJsonObject root;
    // Counted before the file is opened, so a failed write leaves a gap in the serials.
    root.insert(QLatin1String("serial"), ++m_serial);
    LvMonitorModel *current = LvContext::instance()->currentMonitorModel();
    root.insert(QLatin1String("currentMonitor"), current ? current->modelName() : QString());
    root.insert(QLatin1String("windows"), windows);
    // QSaveFile replaces the target only on commit(), so a reader polling the path finds the
    // previous description or the new one, not half of one. After a failure the previous one
    // stays.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(root).toJson()) < 0
        || !file.commit()) {
        qWarning().noquote() << "[UI] cannot write the probe file" << m_path << ":"
                             << file.errorString();
    }
}
