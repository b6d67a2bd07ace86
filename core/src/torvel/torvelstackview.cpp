/*
 * Keeps a list of pages, the last one on top, and switches between them with or without an effect.
 * push, popTo and replaceTo share one path: abort the running transition, set busy, change the
 * list, call beginTransition, then setCurrentItem. Popped elements wait in removedElements,
 * because the leaving page must stay alive while its effect runs; they are destroyed in
 * endTransition, or in beginTransition when no effect is used. The busy flag also tells
 * endTransition and abortTransition whether there is anything to finish.
 */
#include "torvelstackview.h"

#include "torvelcontext.h"
#include "torvelstackelement.h"

#include <QPointer>
#include <QQmlEngine>
#include <QQmlInfo>
#include <QQmlProperty>
#include <QQuickWindow>

class TorvelStackViewPrivate
{
public:
    QVariant initialItem;
    QQuickItem *currentItem = nullptr;
    QList<TorvelStackElement *> removedElements;
    QList<TorvelStackElement *> elements;
    // Guarded: an effect declared next to the view may go before it.
    QPointer<QObject> transitionEffect;
    // Both are borrowed from the two lists and are set only for a change that uses the effect;
    // endTransition clears them before it destroys the removed elements.
    TorvelStackElement *enterElement = nullptr;
    TorvelStackElement *exitElement = nullptr;
    bool busy = false;

    void destroyRemoved()
    {
        // The member list is emptied before the deletions, so code they trigger cannot find a
        // half-destroyed element in it.
        const QList<TorvelStackElement *> removed = std::exchange(removedElements, {});
        qDeleteAll(removed);
    }
};

namespace {

bool matches(const TorvelStackElement *element, const QVariant &target, int index)
{
    // The index is tried first, and a string of digits counts as a number: "2" matches the element
    // at index 2. Other values fall through to the checks by type.
    bool isInteger = false;
    const int number = target.toInt(&isInteger);
    if (isInteger && number == index)
        return true;
    // An element made from an existing item has no component, so a URL cannot select it.
    if (target.typeId() == QMetaType::QString)
        return element->component() && QUrl(target.toString()) == element->component()->url();
    if (target.typeId() == QMetaType::QUrl)
        return element->component() && target.toUrl() == element->component()->url();
    QObject *object = target.value<QObject *>();
    if (auto *item = qobject_cast<QQuickItem *>(object))
        return element->item() == item;
    if (auto *component = qobject_cast<QQmlComponent *>(object))
        return element->component() == component;
    return false;
}

void writeEffect(QObject *effect, const char *name, QQuickItem *item)
{
    QQmlProperty::write(effect, QString::fromLatin1(name), QVariant::fromValue<QObject *>(item));
}

} // namespace

TorvelStackView::TorvelStackView(QQuickItem *parent)
    : QQuickItem(parent), d(std::make_unique<TorvelStackViewPrivate>())
{
    setFlag(ItemIsFocusScope);
}

TorvelStackView::~TorvelStackView()
{
    // The effect may outlive the view, so its signals are cut before the elements go. The elements
    // are not QObject children, which is why both lists are deleted by hand.
    if (d->transitionEffect)
        disconnect(d->transitionEffect, nullptr, this, nullptr);
    d->enterElement = nullptr;
    d->exitElement = nullptr;
    d->destroyRemoved();
    const QList<TorvelStackElement *> elements = std::exchange(d->elements, {});
    qDeleteAll(elements);
}

bool TorvelStackView::isBusy() const
{
    return d->busy;
}

void TorvelStackView::setBusy(bool busy)
{
    if (d->busy == busy)
        return;
    d->busy = busy;
    // The filter is on only while busy, so childMouseEventFilter does not interfere with an idle
    // view.
    setFiltersChildMouseEvents(busy);
    Q_EMIT busyChanged();
}

int TorvelStackView::depth() const
{
    return int(d->elements.size());
}

QQuickItem *TorvelStackView::currentItem() const
{
    return d->currentItem;
}

void TorvelStackView::setCurrentItem(QQuickItem *item)
{
    if (d->currentItem == item)
        return;
    d->currentItem = item;
    // The operations call this after beginTransition, so an entering page becomes visible here
    // while its effect is already running.
    if (item)
        item->setVisible(true);
    Q_EMIT currentItemChanged();
}

QVariant TorvelStackView::initialItem() const
{
    return d->initialItem;
}

void TorvelStackView::setInitialItem(const QVariant &item)
{
    d->initialItem = item;
}

QObject *TorvelStackView::transitionEffect() const
{
    return d->transitionEffect;
}

void TorvelStackView::setTransitionEffect(QObject *effect)
{
    if (d->transitionEffect == effect)
        return;
    if (d->transitionEffect)
        disconnect(d->transitionEffect, SIGNAL(stopped()), this, SLOT(endTransition()));
    d->transitionEffect = effect;
    // The string-based connection lets any object with a "stopped()" signal serve as the effect,
    // whatever its class.
    if (effect)
        connect(effect, SIGNAL(stopped()), this, SLOT(endTransition()));
    Q_EMIT transitionEffectChanged();
}

TorvelStackElement *TorvelStackView::pushElement(const QVariant &item, const QVariantMap &props)
{
    TorvelStackElement *element = TorvelStackElement::create(item, this);
    if (!element)
        return nullptr;
    if (!element->load(props)) {
        delete element;
        return nullptr;
    }
    d->elements.append(element);
    // Emitted after the append, so a handler already finds the page on the stack; depthChanged is
    // left to the caller, which compares the depth before and after.
    Q_EMIT itemLoaded(element->item());
    return element;
}

TorvelStackElement *TorvelStackView::popToElement(const QVariant &target, bool inclusive)
{
    if (d->elements.isEmpty())
        return nullptr;
    qsizetype selected = -1;
    // A null target means the bottom page. Otherwise the search runs from the top down, so of
    // several matching pages the topmost wins.
    if (target.isNull()) {
        selected = 0;
    } else {
        for (qsizetype index = d->elements.size() - 1; index >= 0; --index) {
            if (matches(d->elements.at(index), target, int(index))) {
                selected = index;
                break;
            }
        }
    }
    if (selected < 0)
        return nullptr;
    // Elements are taken from the top, so they land in reverse: with indexes 0 to 3 and target 1,
    // removedElements gains 3, 2 and, if inclusive, 1. replaceTo relies on this order to put them
    // back. The returned element stays valid until destroyRemoved() runs.
    while (d->elements.size() - 1 > selected)
        d->removedElements.append(d->elements.takeLast());
    TorvelStackElement *element = d->elements.at(selected);
    if (inclusive)
        d->removedElements.append(d->elements.takeLast());
    return element;
}

QQuickItem *TorvelStackView::get(int index) const
{
    if (index < 0 || index >= d->elements.size())
        return nullptr;
    return d->elements.at(index)->item();
}

QQuickItem *TorvelStackView::find(const QJSValue &callback) const
{
    QQmlEngine *engine = TorvelContext::instance()->engine();
    if (!engine || !callback.isCallable())
        return nullptr;
    // The callback gets the item and its index, from the top page down, and the first result that
    // converts to true ends the search.
    for (qsizetype index = d->elements.size() - 1; index >= 0; --index) {
        QQuickItem *item = d->elements.at(index)->item();
        const QJSValue result = callback.call({engine->newQObject(item), QJSValue(int(index))});
        if (result.toBool())
            return item;
    }
    return nullptr;
}

QQuickItem *TorvelStackView::push(const QVariant &item, const QVariantMap &props, Operation op)
{
    abortTransition();
    setBusy(true);
    // The leaving page has to be noted before pushElement puts another one on top.
    TorvelStackElement *exit = d->elements.isEmpty() ? nullptr : d->elements.last();
    const int before = depth();
    TorvelStackElement *element = pushElement(item, props);
    if (depth() != before)
        Q_EMIT depthChanged();
    if (!element) {
        setBusy(false);
        return nullptr;
    }
    beginTransition(element, exit, op == Immediate);
    setCurrentItem(element->item());
    return element->item();
}

QQuickItem *TorvelStackView::pop(Operation op)
{
    // The bottom page is never popped, but a running transition is still ended.
    if (depth() < 2) {
        abortTransition();
        return nullptr;
    }
    // This is the index of the page just below the top: at depth 3 the target is 1 and only the
    // page at index 2 leaves.
    return popTo(depth() - 2, op);
}

QQuickItem *TorvelStackView::popTo(const QVariant &target, Operation op)
{
    abortTransition();
    setBusy(true);
    if (depth() >= 2) {
        TorvelStackElement *exit = d->elements.last();
        const int before = depth();
        TorvelStackElement *enter = popToElement(target, false);
        if (enter == exit) {
            // The current page itself: nothing to change.
            setBusy(false);
            return enter->item();
        }
        if (enter) {
            if (depth() != before)
                Q_EMIT depthChanged();
            beginTransition(enter, exit, op == Immediate);
            setCurrentItem(enter->item());
            return enter->item();
        }
        qmlWarning(this) << "popTo: invalid target:" << target;
    }
    setBusy(false);
    return nullptr;
}

QQuickItem *TorvelStackView::replace(const QVariant &item, const QVariantMap &props, Operation op)
{
    if (d->elements.isEmpty())
        return push(item, props, op);
    // The target is the top page itself, which replaceTo removes as well, so the depth stays the
    // same.
    return replaceTo(depth() - 1, item, props, op);
}

QQuickItem *TorvelStackView::replaceTo(
    const QVariant &target, const QVariant &item, const QVariantMap &props, Operation op)
{
    abortTransition();
    setBusy(true);
    TorvelStackElement *exit = nullptr;
    const int before = depth();
    // Marks where this call's removals begin, so that a failed load puts back only those.
    const qsizetype removedBefore = d->removedElements.size();
    if (!d->elements.isEmpty()) {
        exit = d->elements.last();
        if (!popToElement(target, true)) {
            qmlWarning(this) << "replaceTo: invalid target:" << target;
            setBusy(false);
            return nullptr;
        }
    }
    TorvelStackElement *element = pushElement(item, props);
    if (!element) {
        // The new page failed: the replaced pages go back, so nothing has changed.
        while (d->removedElements.size() > removedBefore)
            d->elements.append(d->removedElements.takeLast());
        setBusy(false);
        return nullptr;
    }
    // The depth is compared over the whole change: replacing from index 1 in a stack of 4 leaves 1
    // page, then 2 with the new one, so the signal is sent.
    if (depth() != before)
        Q_EMIT depthChanged();
    beginTransition(element, exit, op == Immediate);
    setCurrentItem(element->item());
    return element->item();
}

void TorvelStackView::clear()
{
    // A running transition ends first: it must not reach the elements destroyed below, and the
    // effect's later "stopped()" finds the view idle.
    abortTransition();
    if (d->enterElement || d->exitElement)
        endTransition();
    setBusy(true);
    // The current item is dropped before its element is destroyed, so currentItem does not point
    // to a deleted page.
    setCurrentItem(nullptr);
    const QList<TorvelStackElement *> elements = std::exchange(d->elements, {});
    qDeleteAll(elements);
    Q_EMIT depthChanged();
    setBusy(false);
}

void TorvelStackView::beginTransition(
    TorvelStackElement *enterElement, TorvelStackElement *exitElement, bool immediate)
{
    setBusy(true);
    QQuickItem *enterItem = enterElement ? enterElement->item() : nullptr;
    QQuickItem *exitItem = exitElement ? exitElement->item() : nullptr;
    if (enterItem)
        Q_EMIT itemActivated(enterItem);
    if (d->transitionEffect && !immediate) {
        // Stored before "start" is invoked, because an effect may emit "stopped()" at once and
        // endTransition needs both. The method then returns with the view still busy.
        d->enterElement = enterElement;
        d->exitElement = exitElement;
        writeEffect(d->transitionEffect, "enterItem", enterItem);
        writeEffect(d->transitionEffect, "exitItem", exitItem);
        QMetaObject::invokeMethod(d->transitionEffect, "start");
        return;
    }
    if (enterItem)
        enterItem->setVisible(true);
    if (exitItem) {
        Q_EMIT itemDeactivated(exitItem);
        exitItem->setVisible(false);
    }
    // The leaving element may be among the removed ones, so its item is announced and hidden
    // before this deletes it.
    d->destroyRemoved();
    setBusy(false);
}

void TorvelStackView::endTransition()
{
    // A "stopped()" that arrives while the view is idle is ignored.
    if (!d->busy)
        return;
    if (d->transitionEffect) {
        // The effect lets go of both items first, since the leaving one may be deleted below.
        writeEffect(d->transitionEffect, "enterItem", nullptr);
        writeEffect(d->transitionEffect, "exitItem", nullptr);
    }
    if (d->enterElement && d->enterElement->item())
        d->enterElement->item()->setVisible(true);
    if (d->exitElement && d->exitElement->item()) {
        QQuickItem *exitItem = d->exitElement->item();
        Q_EMIT itemDeactivated(exitItem);
        exitItem->setVisible(false);
    }
    d->enterElement = nullptr;
    d->exitElement = nullptr;
    d->destroyRemoved();
    setBusy(false);
}

void TorvelStackView::abortTransition()
{
    if (!d->busy)
        return;
    // With an effect the cleanup is not called here: it follows from the "stopped()" signal that
    // stopping brings about.
    if (d->transitionEffect)
        QMetaObject::invokeMethod(d->transitionEffect, "stop");
    else
        endTransition();
}

void TorvelStackView::componentComplete()
{
    QQuickItem::componentComplete();
    // The first page appears without an effect. An initial item set after this point is stored but
    // not pushed.
    push(d->initialItem, QVariantMap(), Immediate);
}

void TorvelStackView::geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    // Pages waiting in removedElements are not resized; they keep the size they had when they left
    // the stack.
    for (TorvelStackElement *element : std::as_const(d->elements)) {
        if (QQuickItem *item = element->item())
            item->setSize(newGeometry.size());
    }
}

bool TorvelStackView::childMouseEventFilter(QQuickItem *item, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        return true;
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove: {
        QQuickWindow *window = item->window();
        // Presses are swallowed during a transition, but these events pass while some item holds
        // the mouse grab, so a drag begun earlier can finish.
        return window && !window->mouseGrabberItem();
    }
    default:
        return false;
    }
}
