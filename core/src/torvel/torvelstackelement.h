#pragma once

#include "torvel_export.h"

#include <QPointer>
#include <QQmlComponent>
#include <QQuickItem>
#include <QVariantMap>

class QQmlContext;
class TorvelStackView;

/*
 * One page of a TorvelStackView: a component the view creates the item from (given, or made
 * from a URL), or an existing item it hands back when the page leaves. Owned by the view's lists;
 * destroying it hides the item and deletes what the view made. Main thread only.
 */
class TORVEL_EXPORT TorvelStackElement
{
public:
    // An element for a URL (string or QUrl), a component or an item; null for anything else.
    static TorvelStackElement *create(const QVariant &value, TorvelStackView *view);
    ~TorvelStackElement();

    // The page's item, made and initialised on first use; null (with a warning) when the
    // component gives no item.
    QQuickItem *load(const QVariantMap &props);
    // Once, with a live item: the view's size, the view as parent item, then the properties.
    void initialize(const QVariantMap &props);

    QQuickItem *item() const { return m_item; }
    QQmlComponent *component() const { return m_component; }

private:
    explicit TorvelStackElement(TorvelStackView *view);
    Q_DISABLE_COPY_MOVE(TorvelStackElement)

    TorvelStackView *m_view;
    QQmlContext *m_context = nullptr;
    QPointer<QQmlComponent> m_component;
    QPointer<QQuickItem> m_item;
    QPointer<QQuickItem> m_previousParent;
    bool m_initialized = false;
};
