#include "lvwindowhelper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QList>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QResizeEvent>
#include <QTimer>

#include <utility>

namespace {

// Children first: a positioner's size comes from its children's. Adds every item's sizes to
// `sizes`, as they are after its polish.
void polishTree(QQuickItem *item, QList<qreal> &sizes)
{
    const QList<QQuickItem *> children = item->childItems();
    for (QQuickItem *child : children)
        polishTree(child, sizes);
    item->ensurePolished();
    sizes << item->width() << item->height() << item->implicitWidth() << item->implicitHeight();
}

} // namespace

LvWindowHelper *LvWindowHelper::instance()
{
    static QPointer<LvWindowHelper> helper;
    if (!helper)
        helper = new LvWindowHelper;
    return helper;
}

LvWindowHelper::LvWindowHelper() : QObject(QCoreApplication::instance())
{
    if (QCoreApplication *application = QCoreApplication::instance())
        application->installEventFilter(this);
}

LvWindowHelper::~LvWindowHelper() = default;

void LvWindowHelper::layOut(QQuickWindow *window, const QSize &size) const
{
    if (!window)
        return;
    QQuickItem *content = window->contentItem();
    const QSize wanted = size.isValid() ? size : window->size();
    // A size that changed may change others (a text that wraps at its parent's width, a window
    // sized by its content): again until every item holds still.
    QList<qreal> before;
    for (int pass = 0; pass < 8; ++pass) {
        // As large as the window, as once it shows: a hidden window gets no resize event.
        content->setSize(wanted);
        QList<qreal> sizes;
        polishTree(content, sizes);
        if (sizes == before && content->size() == wanted)
            break;
        before = std::move(sizes);
    }
}

void LvWindowHelper::setFixedGeometry(QWindow *window, const QRect &rect)
{
    if (!window || rect.isEmpty())
        return;
    const QSize size = rect.size();
    if (window->geometry() == rect && window->minimumSize() == size
        && window->maximumSize() == size)
        return;
    // Limits that hold both sizes first, so that neither the window system nor Qt resizes the
    // window at its old place. The new ones only once the window system has given the window its
    // new size: a window manager may apply them to the window where it stands before it takes
    // the move.
    const QSize old = window->size();
    window->setMinimumSize(old.boundedTo(size).boundedTo(window->minimumSize()));
    window->setMaximumSize(old.expandedTo(size).expandedTo(window->maximumSize()));
    window->setGeometry(rect);
    if (!window->isVisible() || size == old) {
        window->setMinimumSize(size);
        window->setMaximumSize(size);
        return;
    }
    m_pendingLimits.insert(window, size);
    QTimer::singleShot(LimitsWaitMs, window, [this, window] { applyLimits(window); });
}

void LvWindowHelper::applyLimits(QWindow *window)
{
    const auto pending = m_pendingLimits.constFind(window);
    if (pending == m_pendingLimits.constEnd())
        return;
    const QSize size = *pending;
    m_pendingLimits.erase(pending);
    window->setMinimumSize(size);
    window->setMaximumSize(size);
}

bool LvWindowHelper::eventFilter(QObject *watched, QEvent *event)
{
    // A window hidden with the pointer over one of its items gets no leave from the window
    // system: the item would still show hovered when the window shows again with the pointer
    // elsewhere (a red close button).
    if (event->type() == QEvent::Resize && !m_pendingLimits.isEmpty()) {
        if (auto *window = qobject_cast<QWindow *>(watched)) {
            if (m_pendingLimits.value(window) == static_cast<QResizeEvent *>(event)->size())
                applyLimits(window);
        }
    }
    // A QML window's meta-object stays its own while ~QWindow hides it: no cast, which would
    // take a window that is only a QWindow by then for a QQuickWindow.
    if (event->type() == QEvent::Hide && watched->isWindowType()
        && watched->inherits("QQuickWindow")) {
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(watched, &leave);
    }
    return QObject::eventFilter(watched, event);
}
