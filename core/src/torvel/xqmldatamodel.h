#pragma once

#include "torvel_export.h"
#include "xqmllistpropertydelegate.h"

#include <QObject>
#include <QQmlListProperty>
#include <QQmlParserStatus>

#include <memory>

class XQmlDataModelPrivate;

// XQmlDataModel: keeps the objects declared inside it in QML (its children, never collected by
// a JavaScript engine; a destroyed one is forgotten) and hands them, when its declaration is
// complete, to the list delegates that native code added. `contentData` reads as the delegates'
// lists in the order they were added, then the model's own objects. Replacing or removing the
// last of its own objects through the list deletes the leaving object later; items that a
// delegate serves are not replaced or removed that way. Main thread.
class TORVEL_EXPORT XQmlDataModel : public QObject,
                                    public QQmlParserStatus,
                                    public XQmlListPropertyDelegate
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus XQmlListPropertyDelegate)
    Q_CLASSINFO("DefaultProperty", "contentData")
    Q_PROPERTY(QQmlListProperty<QObject> contentData READ contentData CONSTANT)

public:
    explicit XQmlDataModel(QObject *parent = nullptr);
    ~XQmlDataModel() override;

    QQmlListProperty<QObject> contentData();
    // Before the declaration completes; not owned, may be added twice.
    void withDelegate(XQmlListPropertyDelegate *delegate);

    void classBegin() override;
    void componentComplete() override;

    int onQmlListCount() const override;
    QObject *onQmlListAt(int index) const override;
    bool onQmlListAppend(QObject *object) override;
    // Clears the delegates, then deletes the own objects later; the list is empty at once.
    void onQmlListClear() override;

private:
    void onObjectDestroyed(QObject *object);
    void release(QObject *object);
    static void doReplace(QQmlListProperty<QObject> *list, qsizetype index, QObject *object);
    static void doRemoveLast(QQmlListProperty<QObject> *list);

    std::unique_ptr<XQmlDataModelPrivate> const d;
};
