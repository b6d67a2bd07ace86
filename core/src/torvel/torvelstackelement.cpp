/*
 * Turns a value into a page's item and undoes that when the page leaves. create() settles on a
 * component or an item, load() builds the item if there is none yet, and initialize() fits it into
 * the view. Ownership is read from the QObject parent: an item or component whose parent is the
 * view is deleted by the destructor, while another item goes back to its previous parent item.
 */
#include "torvelstackelement.h"

#include "torvelcontext.h"
#include "torvelstackview.h"
#include "xqml.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlProperty>

TorvelStackElement::TorvelStackElement(TorvelStackView *view) : m_view(view) { }

TorvelStackElement *TorvelStackElement::create(const QVariant &value, TorvelStackView *view)
{
    QUrl url;
    if (value.typeId() == QMetaType::QString)
        url = QUrl(value.toString());
    else if (value.typeId() == QMetaType::QUrl)
        url = value.toUrl();
    if (!url.isEmpty()) {
        auto *element = new TorvelStackElement(view);
        // The view as parent is what later tells the destructor to delete this component; one
        // passed in by the caller keeps its own parent.
        element->m_component = new QQmlComponent(TorvelContext::instance()->engine(), url, view);
        return element;
    }
    QObject *object = value.value<QObject *>();
    if (auto *component = qobject_cast<QQmlComponent *>(object)) {
        auto *element = new TorvelStackElement(view);
        element->m_component = component;
        return element;
    }
    if (auto *item = qobject_cast<QQuickItem *>(object)) {
        auto *element = new TorvelStackElement(view);
        element->m_item = item;
        element->m_previousParent = item->parentItem();
        return element;
    }
    return nullptr;
}

TorvelStackElement::~TorvelStackElement()
{
    if (m_item) {
        m_item->setVisible(false);
        if (m_item->parent() == m_view) {
            m_item->deleteLater();
        } else {
            m_item->resetWidth();
            m_item->resetHeight();
            if (m_previousParent != m_item->parentItem())
                m_item->setParentItem(m_previousParent);
        }
    }
    if (m_component && m_component->parent() == m_view)
        m_component->deleteLater();
    if (m_context)
        m_context->deleteLater();
}

QQuickItem *TorvelStackElement::load(const QVariantMap &props)
{
    if (m_item) {
        initialize(props);
        return m_item;
    }
    if (m_component) {
        QQmlContext *parentContext = m_component->creationContext();
        // A component built from C++ may have no creation context, so the view's context stands
        // in.
        if (!parentContext)
            parentContext = XQml::context(m_view);
        m_context = new QQmlContext(parentContext, m_view);
        m_context->setContextObject(m_view);
        // A component in error gives no object; its errors are logged below.
        QObject *object = m_component->isError() ? nullptr : m_component->beginCreate(m_context);
        if (object) {
            QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
            object->setParent(m_view);
            if (auto *item = qobject_cast<QQuickItem *>(object)) {
                m_item = item;
                // Properties are written between beginCreate() and completeCreate(), so they are
                // in place before Component.onCompleted runs.
                initialize(props);
                m_component->completeCreate();
            } else {
                // Only a QQuickItem can be a page. Any other object still has its creation
                // completed before it is deleted.
                m_component->completeCreate();
                delete object;
            }
        }
    }
    if (!m_item) {
        const QString error = m_component ? m_component->errorString() : QString();
        qWarning().noquote() << QStringLiteral("[FAIL] unable to create item:\n") + error;
        return nullptr;
    }
    return m_item;
}

void TorvelStackElement::initialize(const QVariantMap &props)
{
    if (m_initialized || !m_item)
        return;
    // The size comes before the properties so that they can override it: in a view 400 wide, a
    // "width" of 300 gives a page 300 wide.
    m_item->setSize(m_view->size());
    m_item->setParentItem(m_view);
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        QQmlProperty::write(m_item, it.key(), it.value());
    m_initialized = true;
}
