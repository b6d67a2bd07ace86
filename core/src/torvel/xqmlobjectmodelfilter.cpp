/*
 * Turns a source object model into a filtered, sorted list and tells views about it as change
 * sets. Setters, source changes and update() post updateItems, which matches the source's objects
 * with cached items and then runs filterItems; a changed value in live mode posts filterItems
 * alone. filterItems picks items from all, sortItems orders them, and applyItems edits visible
 * step by step into that result. Views read visible only, so it has to change together with the
 * modelUpdated signal that describes the change.
 */
#include "xqmlobjectmodelfilter.h"

#include "xdispatch.h"
#include "xqml.h"

#include <QHash>
#include <QPointer>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQmlProperty>

#include <private/qobject_p.h>
#include <private/qqmlchangeset_p.h>

#include <memory>

namespace {

// Keys under which the two tasks are posted, looked up and removed. Each kind of task has its own
// key, so a pending filter run does not hold back a full update.
const auto updateTask = QStringLiteral("updateItems");
const auto filterTask = QStringLiteral("filterItems");

} // namespace

// One source object as the filter sees it.
class XQmlObjectModelFilterItem : public std::enable_shared_from_this<XQmlObjectModelFilterItem>
{
public:
    // Not owned: the filter never deletes a source object.
    QObject *object = nullptr;
    std::unique_ptr<QQmlExpression> expression; // none without a QML context
    int acquired = 0; // views' object() calls minus release() calls
};

using FilterItem = std::shared_ptr<XQmlObjectModelFilterItem>;
using FilterItems = QList<FilterItem>;

class XQmlObjectModelFilterPrivate : public QObjectPrivate
{
public:
    QSharedPointer<XDispatch> dispatch;
    QPointer<QQmlObjectModel> model;
    QString filter;
    std::shared_ptr<QJSValue> sortBy;
    // Items of the last update by source object. Reusing them keeps an object's expression and
    // acquire count, and keeps the item's address, by which applyItems recognises an object that
    // stays.
    QHash<QObject *, FilterItem> cache;
    // Items in source order, before filter and sort.
    FilterItems all;
    // What views see, in view order.
    FilterItems visible;
    bool live = true;

    void sortItems(XQmlObjectModelFilter *q, FilterItems &items) const;
    void applyItems(XQmlObjectModelFilter *q, const FilterItems &items);
};

// Hands the private object to the base class, so that Q_D finds it as the QObject's own data;
// there is no separate d member here.
XQmlObjectModelFilter::XQmlObjectModelFilter(QObject *parent)
    : QQmlInstanceModel(*new XQmlObjectModelFilterPrivate, parent)
{
    Q_D(XQmlObjectModelFilter);
    d->dispatch = QSharedPointer<XDispatch>::create(XDispatch::main());
}

XQmlObjectModelFilter::~XQmlObjectModelFilter()
{
    Q_D(XQmlObjectModelFilter);
    // Queued tasks die with the dispatcher, before the lists they would read.
    d->dispatch.reset();
}

QQmlObjectModel *XQmlObjectModelFilter::model() const
{
    Q_D(const XQmlObjectModelFilter);
    return d->model;
}

void XQmlObjectModelFilter::setModel(QQmlObjectModel *model)
{
    Q_D(XQmlObjectModelFilter);
    if (d->model == model)
        return;
    // Drops both connections to the old source, or its later changes and its destruction would
    // still reach this filter.
    if (d->model)
        disconnect(d->model, nullptr, this, nullptr);
    d->model = model;
    // Only posts the task, so running it ahead of the connections below makes no difference.
    update();
    if (model) {
        connect(model, &QQmlInstanceModel::modelUpdated, this, &XQmlObjectModelFilter::update);
        connect(model, &QObject::destroyed, this, &XQmlObjectModelFilter::onModelDestroyed);
    }
    Q_EMIT modelChanged();
}

bool XQmlObjectModelFilter::isLive() const
{
    Q_D(const XQmlObjectModelFilter);
    return d->live;
}

void XQmlObjectModelFilter::setLive(bool live)
{
    Q_D(XQmlObjectModelFilter);
    if (d->live == live)
        return;
    d->live = live;
    // A full update rather than a filter run, because updateItems is where the expressions are
    // connected or disconnected for live mode.
    update();
    Q_EMIT isLiveChanged();
}

QString XQmlObjectModelFilter::filterBy() const
{
    Q_D(const XQmlObjectModelFilter);
    return d->filter;
}

void XQmlObjectModelFilter::setFilterBy(const QString &filter)
{
    Q_D(XQmlObjectModelFilter);
    if (d->filter == filter)
        return;
    d->filter = filter;
    update();
    Q_EMIT filterByChanged();
}

QJSValue XQmlObjectModelFilter::sortBy() const
{
    Q_D(const XQmlObjectModelFilter);
    return d->sortBy ? *d->sortBy : QJSValue();
}

void XQmlObjectModelFilter::setSortBy(const QJSValue &predicate)
{
    Q_D(XQmlObjectModelFilter);
    // For functions this compares identity: setting the same function object again does nothing,
    // while a new function with the same text sorts again.
    if (d->sortBy && d->sortBy->strictlyEquals(predicate))
        return;
    d->sortBy = std::make_shared<QJSValue>(predicate);
    update();
    Q_EMIT sortByChanged();
}

QObject *XQmlObjectModelFilter::get(int index) const
{
    Q_D(const XQmlObjectModelFilter);
    return index >= 0 && index < d->visible.size() ? d->visible.at(index)->object : nullptr;
}

void XQmlObjectModelFilter::update()
{
    Q_D(XQmlObjectModelFilter);
    // A task already waiting will read the newest state when it runs, so three setters called in a
    // row lead to one update.
    if (d->dispatch && !d->dispatch->has(nullptr, updateTask))
        d->dispatch->post(nullptr, updateTask, [this] { updateItems(); });
}

// The lighter path for live mode: source list and expressions stay as they are, and the items are
// only evaluated, sorted and applied again. Many values changing together share one run.
void XQmlObjectModelFilter::filterItemsLater()
{
    Q_D(XQmlObjectModelFilter);
    if (d->dispatch && !d->dispatch->has(nullptr, filterTask))
        d->dispatch->post(nullptr, filterTask, [this] { filterItems(); });
}

void XQmlObjectModelFilter::onModelDestroyed()
{
    // At once: the source's objects go right after this signal, and views must not reach them.
    updateItems();
    Q_EMIT modelChanged();
}

void XQmlObjectModelFilter::updateItems()
{
    Q_D(XQmlObjectModelFilter);
    // Also the path for a destroyed source: QPointer is already null when QObject emits destroyed.
    if (!d->model) {
        d->all.clear();
        d->cache.clear();
        if (!d->visible.isEmpty()) {
            QQmlChangeSet changes;
            // One removal covers the whole list, and visible is emptied before the signal, so a
            // view that asks back during modelUpdated finds count 0.
            changes.remove(0, int(d->visible.size()));
            d->visible.clear();
            Q_EMIT modelUpdated(changes, false);
            Q_EMIT countChanged();
        }
        d->dispatch->remove(nullptr, updateTask);
        return;
    }

    QQmlContext *context = XQml::context(this);
    const int total = d->model->count();
    // An empty filter reads no values, so there is nothing to watch.
    const bool watch = d->live && !d->filter.isEmpty();
    // Built afresh from the source, so items of objects that have left it drop out when this
    // replaces d->cache.
    QHash<QObject *, FilterItem> cache;
    FilterItems all;
    all.reserve(total);
    for (int index = 0; index < total; ++index) {
        QObject *object = d->model->get(index);
        FilterItem item = d->cache.value(object);
        if (item) {
            // Sets the text only when it differs, so an unchanged expression is kept as it is.
            if (item->expression && item->expression->expression() != d->filter) {
                item->expression->clearError();
                item->expression->setExpression(d->filter);
            }
        } else {
            item = std::make_shared<XQmlObjectModelFilterItem>();
            item->object = object;
            // The object becomes the scope, so the filter text can name its properties directly.
            if (context)
                item->expression = std::make_unique<QQmlExpression>(context, object, d->filter);
        }
        if (QQmlExpression *expression = item->expression.get()) {
            expression->setNotifyOnValueChanged(watch);
            // A reused item may still be connected from the last update. Without this, each update
            // in live mode would add one more connection.
            disconnect(expression, nullptr, this, nullptr);
            if (watch) {
                connect(expression, &QQmlExpression::valueChanged, this,
                    &XQmlObjectModelFilter::filterItemsLater);
            }
        }
        all.append(item);
        cache.insert(object, item);
    }
    d->cache = std::move(cache);
    d->all = std::move(all);
    filterItems();
    d->dispatch->remove(nullptr, updateTask);
}

// Rebuilds the visible list from d->all. An empty filter keeps every item without evaluating;
// otherwise an item stays when its expression converts to true. A failed evaluation gives an
// invalid value, which converts to false and hides the object.
void XQmlObjectModelFilter::filterItems()
{
    Q_D(XQmlObjectModelFilter);
    FilterItems kept;
    if (d->filter.isEmpty()) {
        kept = d->all;
    } else {
        for (const FilterItem &item : std::as_const(d->all)) {
            if (item->expression && item->expression->evaluate().toBool())
                kept.append(item);
        }
    }
    d->sortItems(this, kept);
    d->applyItems(this, kept);
    d->dispatch->remove(nullptr, filterTask);
}

// A merge sort: it stays inside the list whatever the predicate answers, and keeps equal items
// in source order.
void XQmlObjectModelFilterPrivate::sortItems(XQmlObjectModelFilter *q, FilterItems &items) const
{
    // Fewer than two items need no order, and a sortBy that is not a function leaves source order.
    if (!sortBy || !sortBy->isCallable() || items.size() < 2)
        return;
    QQmlEngine *engine = XQml::engine(q);
    if (!engine)
        return;
    // One JavaScript wrapper per object for the whole sort.
    QHash<XQmlObjectModelFilterItem *, QJSValue> wrapped;
    for (const FilterItem &item : std::as_const(items))
        wrapped.insert(item.get(), engine->toScriptValue(item->object));
    QJSValue predicate = *sortBy;
    // The predicate gets the two source objects and says whether the first belongs before the
    // second.
    const auto before = [&](const FilterItem &a, const FilterItem &b) {
        return predicate.call({wrapped.value(a.get()), wrapped.value(b.get())}).toBool();
    };
    FilterItems buffer(items.size());
    // Merges neighbouring runs of 1, 2, 4 and so on. With 5 items, the pass of width 2 merges
    // items 0-1 with 2-3 and copies item 4 alone, since qMin cuts both of its bounds to 5; the
    // pass of width 4 then merges it in.
    for (qsizetype width = 1; width < items.size(); width *= 2) {
        for (qsizetype left = 0; left < items.size(); left += 2 * width) {
            const qsizetype middle = qMin(left + width, items.size());
            const qsizetype right = qMin(left + 2 * width, items.size());
            qsizetype i = left;
            qsizetype j = middle;
            qsizetype out = left;
            // Asks whether the right item is less than the left one and takes the left otherwise.
            // That choice keeps equal items in source order.
            while (i < middle && j < right)
                buffer[out++] = before(items.at(j), items.at(i)) ? items.at(j++) : items.at(i++);
            while (i < middle)
                buffer[out++] = items.at(i++);
            while (j < right)
                buffer[out++] = items.at(j++);
        }
        // The merged pass becomes the input of the next; the old list is reused as buffer and
        // wholly overwritten.
        items.swap(buffer);
    }
}

// Edits visible into items and records each edit, with indices that hold at the moment of that
// edit. From [A, B, C, D] to [D, B, E]: remove 2, remove 0, leaving [B, D]; move 1 to 0, giving
// [D, B]; insert E at 2. The count went from 4 to 3, so countChanged follows.
void XQmlObjectModelFilterPrivate::applyItems(XQmlObjectModelFilter *q, const FilterItems &items)
{
    QQmlChangeSet changes;
    const qsizetype oldCount = visible.size();
    QSet<XQmlObjectModelFilterItem *> wanted;
    for (const FilterItem &item : items)
        wanted.insert(item.get());
    // From the back, so that a removal does not shift the indices still to be checked.
    for (qsizetype index = visible.size() - 1; index >= 0; --index) {
        if (!wanted.contains(visible.at(index).get())) {
            visible.removeAt(index);
            changes.remove(int(index), 1);
        }
    }
    // Membership test for the loop below: an item already shown is moved, any other is inserted.
    QSet<XQmlObjectModelFilterItem *> present;
    for (const FilterItem &item : std::as_const(visible))
        present.insert(item.get());
    int moveId = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const FilterItem &x = items.at(i);
        if (i < visible.size() && visible.at(i) == x)
            continue;
        if (i < visible.size() && present.contains(x.get())) {
            // Items before i are settled, so x lies after it.
            qsizetype j = i + 1;
            while (j < visible.size() && visible.at(j) != x)
                ++j;
            if (j < visible.size()) {
                visible.move(j, i);
                // Each move gets its own id, by which a view can pair the removed and inserted
                // halves of that move.
                changes.move(int(j), int(i), 1, moveId++);
                continue;
            }
        }
        visible.insert(i, x);
        present.insert(x.get());
        changes.insert(int(i), 1);
    }
    // Sent once visible is final, so a view that calls count() or object() from its handler sees
    // the list that the change set leads to.
    Q_EMIT q->modelUpdated(changes, false);
    if (visible.size() != oldCount)
        Q_EMIT q->countChanged();
}

int XQmlObjectModelFilter::count() const
{
    Q_D(const XQmlObjectModelFilter);
    return int(d->visible.size());
}

bool XQmlObjectModelFilter::isValid() const
{
    return true;
}

QObject *XQmlObjectModelFilter::object(int index, QQmlIncubator::IncubationMode incubationMode)
{
    Q_UNUSED(incubationMode)
    Q_D(XQmlObjectModelFilter);
    if (index < 0 || index >= d->visible.size())
        return nullptr;
    const FilterItem item = d->visible.at(index);
    // Only the first holder triggers the signals; a second call for the same object just raises
    // the count. The objects exist already, so both signals come at once whatever incubation mode
    // is asked for.
    if (++item->acquired == 1) {
        Q_EMIT initItem(index, item->object);
        Q_EMIT createdItem(index, item->object);
    }
    return item->object;
}

QQmlInstanceModel::ReleaseFlags XQmlObjectModelFilter::release(
    QObject *object, ReusableFlag reusableFlag)
{
    Q_UNUSED(reusableFlag)
    Q_D(XQmlObjectModelFilter);
    const int index = indexOf(object, nullptr);
    if (index < 0)
        return {};
    XQmlObjectModelFilterItem *item = d->visible.at(index).get();
    if (item->acquired > 0)
        --item->acquired;
    // Referenced tells the view that someone else still holds the object. Destroyed is never
    // reported, as the objects belong to the source side.
    return item->acquired > 0 ? ReleaseFlags(Referenced) : ReleaseFlags();
}

void XQmlObjectModelFilter::cancel(int index)
{
    Q_UNUSED(index)
}

// Looks for the role as a context property of the object first, then as a property of the object
// itself. Either way the answer is converted to a string; an index out of range gives an invalid
// value.
QVariant XQmlObjectModelFilter::variantValue(int index, const QString &role)
{
    QObject *found = get(index);
    if (!found)
        return QVariant();
    if (QQmlContext *context = QQmlEngine::contextForObject(found)) {
        const QVariant value = context->contextProperty(role);
        if (value.isValid())
            return value.toString();
    }
    return QQmlProperty::read(found, role).toString();
}

void XQmlObjectModelFilter::setWatchedRoles(const QList<QByteArray> &roles)
{
    Q_UNUSED(roles)
}

// Nothing is created here, so an item is ready as soon as it is visible.
QQmlIncubator::Status XQmlObjectModelFilter::incubationStatus(int index)
{
    Q_UNUSED(index)
    return QQmlIncubator::Ready;
}

void XQmlObjectModelFilter::drainReusableItemsPool(int maxPoolTime)
{
    Q_UNUSED(maxPoolTime)
}

int XQmlObjectModelFilter::poolSize()
{
    return 0;
}

// Linear search by address; -1 for an object that is filtered out or unknown.
int XQmlObjectModelFilter::indexOf(QObject *object, QObject *objectContext) const
{
    Q_UNUSED(objectContext)
    Q_D(const XQmlObjectModelFilter);
    for (qsizetype index = 0; index < d->visible.size(); ++index) {
        if (d->visible.at(index)->object == object)
            return int(index);
    }
    return -1;
}

const QAbstractItemModel *XQmlObjectModelFilter::abstractItemModel() const
{
    return nullptr;
}
