#pragma once

#include "torvel_export.h"
#include "xuisize.h"
#include "xunit.h"

#include <QQmlListProperty>
#include <QQuickItem>

#include <memory>

class QQuickWindow;
class XUISpecLayoutPrivate;

/*
 * Fits a scene designed for a virtual canvas into the real space it gets: everything declared
 * inside goes into the content item, laid out in virtual units and scaled as one piece. Places,
 * by where it sits, the top-level window it is shown in, the popup it is inside, or itself in its
 * parent item (FollowParent). Main thread only.
 */
class TORVEL_EXPORT XUISpecLayout : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(XUISpec *spec READ spec CONSTANT)
    Q_PROPERTY(XUnit *unit READ unit CONSTANT)
    Q_PROPERTY(QQuickItem *contentItem READ contentItem CONSTANT)
    Q_PROPERTY(QQmlListProperty<QObject> contentData READ contentData CONSTANT)
    Q_CLASSINFO("DefaultProperty", "contentData")

public:
    explicit XUISpecLayout(QQuickItem *parent = nullptr);
    ~XUISpecLayout() override;

    XUISpec *spec() const;
    XUnit *unit() const;
    QQuickItem *contentItem() const;
    // Whether a placement has succeeded yet.
    bool isPlaced() const;
    Q_INVOKABLE QQmlListProperty<QObject> contentData();

    Q_INVOKABLE void polishForWindow(QQuickWindow *window);
    Q_INVOKABLE void polishForPopup(QObject *popup);
    Q_INVOKABLE void polishForParentItem(QQuickItem *parent);

    // Qt Quick Controls' popup class is private: popups are known by their class name.
    static bool isPopup(const QObject *object);
    // The popup of the first item from item up whose QObject parent is a popup, or null.
    static QObject *enclosingPopup(const QQuickItem *item);
    // The item a popup belongs to ("parent"), and the window that shows it.
    static QQuickItem *popupParentItem(const QObject *popup);
    static QQuickWindow *popupWindow(const QObject *popup);

protected:
    void componentComplete() override;
    void updatePolish() override;

private:
    Q_DISABLE_COPY_MOVE(XUISpecLayout)
    const std::unique_ptr<XUISpecLayoutPrivate> d;
};
