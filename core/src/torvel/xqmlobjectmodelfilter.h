#pragma once

#include "torvel_export.h"

#include <QJSValue>
#include <QString>

// Private QML API: users of this header link Qt6::QmlModelsPrivate.
#include <private/qqmlobjectmodel_p.h>

class XQmlObjectModelFilterPrivate;

// XQmlObjectModelFilter: a filtered and sorted view of a QQmlObjectModel for QML views. An object
// shows when the expression `filterBy`, evaluated with the object as scope, is true; `sortBy` is
// a "less than" predicate (a, b). Every change is deferred to one update per pass of the event
// loop; views get change sets (removals, moves, insertions), so delegates of objects that stay
// survive. In live mode a change of a value that a filter expression read re-filters. A destroyed
// source model is forgotten at once. Without a QML context (outside any engine) a non-empty filter
// shows nothing and nothing is sorted. Main thread.
class TORVEL_EXPORT XQmlObjectModelFilter : public QQmlInstanceModel
{
    Q_OBJECT
    Q_PROPERTY(QQmlObjectModel *model READ model WRITE setModel NOTIFY modelChanged FINAL)
    Q_PROPERTY(bool live READ isLive WRITE setLive NOTIFY isLiveChanged FINAL)
    Q_PROPERTY(QString filterBy READ filterBy WRITE setFilterBy NOTIFY filterByChanged FINAL)
    Q_PROPERTY(QJSValue sortBy READ sortBy WRITE setSortBy NOTIFY sortByChanged FINAL)
    Q_DECLARE_PRIVATE(XQmlObjectModelFilter)

public:
    explicit XQmlObjectModelFilter(QObject *parent = nullptr);
    ~XQmlObjectModelFilter() override;

    QQmlObjectModel *model() const;
    void setModel(QQmlObjectModel *model);
    bool isLive() const;
    void setLive(bool live);
    QString filterBy() const;
    void setFilterBy(const QString &filter);
    // Undefined until set.
    QJSValue sortBy() const;
    void setSortBy(const QJSValue &predicate);

    // The visible object at the index, or null.
    Q_INVOKABLE QObject *get(int index) const;
    // Asks for a deferred update.
    Q_INVOKABLE void update();

    int count() const override;
    bool isValid() const override;
    QObject *object(int index,
        QQmlIncubator::IncubationMode incubationMode
        = QQmlIncubator::AsynchronousIfNested) override;
    ReleaseFlags release(QObject *object, ReusableFlag reusableFlag = NotReusable) override;
    void cancel(int index) override;
    QVariant variantValue(int index, const QString &role) override;
    void setWatchedRoles(const QList<QByteArray> &roles) override;
    QQmlIncubator::Status incubationStatus(int index) override;
    void drainReusableItemsPool(int maxPoolTime) override;
    int poolSize() override;
    int indexOf(QObject *object, QObject *objectContext) const override;
    const QAbstractItemModel *abstractItemModel() const override;

Q_SIGNALS:
    void modelChanged();
    void isLiveChanged();
    void filterByChanged();
    void sortByChanged();

private:
    void filterItemsLater();
    void updateItems();
    void filterItems();
    void onModelDestroyed();
};
