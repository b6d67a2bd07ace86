/*
 * Finds the spec that applies to an object by walking up the visual parents, hopping from a
 * popup's item to the popup's own parent item. The items and popups passed on the way are watched,
 * and a change of parent runs bind() again from the start, so the result is rebuilt and not
 * patched. bindSpec() then moves the signal connections over to the new spec.
 */
#include "xuisizeattached.h"

#include "xuisize.h"
#include "xuisizelayout.h"
#include "xunit.h"

XUISpecAttached::XUISpecAttached(QObject *object) : QObject(object)
{
    bind();
}

XUISpecAttached::~XUISpecAttached() = default;

XUISpecLayout *XUISpecAttached::layout() const
{
    return m_spec ? m_spec->layout() : nullptr;
}

XUISpec *XUISpecAttached::spec() const
{
    return m_spec;
}

XUnit *XUISpecAttached::unit() const
{
    return m_spec ? m_spec->unit() : nullptr;
}

qreal XUISpecAttached::imageScale() const
{
    return m_spec ? 1 / m_spec->unit()->dp() : 1;
}

void XUISpecAttached::watch(QObject *object)
{
    m_related.insert(object);
    // Drops the pointer before it dangles, as bind() later disconnects each object in the set.
    connect(object, &QObject::destroyed, this, [this, object] { m_related.remove(object); });
}

void XUISpecAttached::bind()
{
    // The old connections go first; otherwise each run would add another set and one parent change
    // would call bind() several times.
    for (QObject *object : std::as_const(m_related))
        disconnect(object, nullptr, this, nullptr);
    m_related.clear();

    QObject *owner = parent();
    XUISpec *found = nullptr;
    QQuickItem *item = nullptr;
    bool popupMode = false;
    bool walk = true;
    if (auto *spec = qobject_cast<XUISpec *>(owner)) {
        found = spec;
        item = spec->layout() ? spec->layout()->parentItem() : nullptr;
    } else if (XUISpecLayout::isPopup(owner)) {
        popupMode = true;
        watch(owner);
        connect(owner, SIGNAL(parentChanged()), this, SLOT(bind()));
        item = XUISpecLayout::popupParentItem(owner);
    } else if (auto *ownerItem = qobject_cast<QQuickItem *>(owner)) {
        item = ownerItem;
    } else {
        walk = false;
    }

    qreal factor = 1;
    // Goes on to the top even after a spec is found, since parent changes and popup scales further
    // up still count.
    while (walk && item) {
        watch(item);
        connect(item, &QQuickItem::parentChanged, this, &XUISpecAttached::bind);
        if (!found) {
            if (auto *layout = qobject_cast<XUISpecLayout *>(item))
                found = layout->spec();
        }
        if (popupMode) {
            // Only items above the popup are counted: parents scaled 0.5 and 0.8 give 1 / 0.5 /
            // 0.8 = 2.5.
            factor /= item->scale();
            connect(item, &QQuickItem::scaleChanged, this, &XUISpecAttached::bind);
            item = item->parentItem();
        } else if (XUISpecLayout::isPopup(item->parent())) {
            popupMode = true;
            QObject *popup = item->parent();
            watch(popup);
            connect(popup, SIGNAL(parentChanged()), this, SLOT(bind()));
            item = XUISpecLayout::popupParentItem(popup);
        } else {
            item = item->parentItem();
        }
    }

    bindSpec(found);
    if (!qFuzzyCompare(factor, m_popupScale)) {
        m_popupScale = factor;
        Q_EMIT popupScaleChanged();
    }
}

void XUISpecAttached::bindSpec(XUISpec *spec)
{
    if (spec == m_spec)
        return;
    if (m_spec) {
        disconnect(m_spec, nullptr, this, nullptr);
        disconnect(m_spec->unit(), nullptr, this, nullptr);
    }
    m_spec = spec;
    Q_EMIT specChanged();
    Q_EMIT imageScaleChanged();
    if (!spec)
        return;
    connect(spec->unit(), &XUnit::dpChanged, this, &XUISpecAttached::imageScaleChanged);
    // By then the spec's own destructor has run, so bindSpec(nullptr), which asks the old spec for
    // its unit, cannot be used here.
    connect(spec, &QObject::destroyed, this, [this] {
        m_spec = nullptr;
        Q_EMIT specChanged();
        Q_EMIT imageScaleChanged();
    });
}
