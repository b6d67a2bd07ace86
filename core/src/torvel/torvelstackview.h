#pragma once

#include "torvel_export.h"

#include <QJSValue>
#include <QQuickItem>
#include <QVariantMap>

#include <memory>

class TorvelStackElement;
class TorvelStackViewPrivate;

/*
 * Shows the top page of a stack of pages: a QML file (name or URL), a component, or an existing
 * item (handed back to its parent when it leaves). An optional transition effect animates the
 * change: any object with writable "enterItem" and "exitItem", invokable "start" and "stop" and a
 * "stopped()" signal, such as a QML animation. Main thread only.
 */
class TORVEL_EXPORT TorvelStackView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(bool busy READ isBusy NOTIFY busyChanged)
    Q_PROPERTY(int depth READ depth NOTIFY depthChanged)
    Q_PROPERTY(QQuickItem *currentItem READ currentItem NOTIFY currentItemChanged)
    Q_PROPERTY(QVariant initialItem READ initialItem WRITE setInitialItem)
    Q_PROPERTY(QObject *transitionEffect READ transitionEffect WRITE setTransitionEffect NOTIFY
            transitionEffectChanged)

public:
    enum Operation : qint32 {
        Transition = 0,
        Immediate = 1,
    };
    Q_ENUM(Operation)

    explicit TorvelStackView(QQuickItem *parent = nullptr);
    ~TorvelStackView() override;

    bool isBusy() const;
    void setBusy(bool busy);
    int depth() const;
    QQuickItem *currentItem() const;
    void setCurrentItem(QQuickItem *item);
    QVariant initialItem() const;
    void setInitialItem(const QVariant &item);
    QObject *transitionEffect() const;
    void setTransitionEffect(QObject *effect);

    // Appends an element for the value and loads it; null (nothing appended) on failure.
    TorvelStackElement *pushElement(const QVariant &item, const QVariantMap &props);
    // Moves the elements above the target (and, inclusive, the target) off the stack; the
    // selected element, or null when nothing matches.
    TorvelStackElement *popToElement(const QVariant &target, bool inclusive);

    // Each returns the item of the new current page, or null.
    Q_INVOKABLE QQuickItem *get(int index) const;
    Q_INVOKABLE QQuickItem *find(const QJSValue &callback) const;
    Q_INVOKABLE QQuickItem *push(
        const QVariant &item, const QVariantMap &props = QVariantMap(), Operation op = Transition);
    Q_INVOKABLE QQuickItem *pop(Operation op = Transition);
    Q_INVOKABLE QQuickItem *popTo(const QVariant &target, Operation op = Transition);
    Q_INVOKABLE QQuickItem *replace(
        const QVariant &item, const QVariantMap &props = QVariantMap(), Operation op = Transition);
    Q_INVOKABLE QQuickItem *replaceTo(const QVariant &target, const QVariant &item,
        const QVariantMap &props = QVariantMap(), Operation op = Transition);

public Q_SLOTS:
    void clear();

Q_SIGNALS:
    void busyChanged();
    void depthChanged();
    void currentItemChanged();
    void transitionEffectChanged();
    void itemLoaded(QQuickItem *item);
    void itemActivated(QQuickItem *item);
    void itemDeactivated(QQuickItem *item);

protected:
    void componentComplete() override;
    void geometryChange(const QRectF &newGeometry, const QRectF &oldGeometry) override;
    bool childMouseEventFilter(QQuickItem *item, QEvent *event) override;

private Q_SLOTS:
    void beginTransition(
        TorvelStackElement *enterElement, TorvelStackElement *exitElement, bool immediate);
    void endTransition();
    void abortTransition();

private:
    Q_DISABLE_COPY_MOVE(TorvelStackView)
    const std::unique_ptr<TorvelStackViewPrivate> d;
};
