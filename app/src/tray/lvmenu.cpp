/*
 * Wraps a QMenu so that QML can declare it: the actions and sub-menus found among the children at
 * completion become its entries, and a later change to one of them refits the size. Outside tray
 * mode, popup and hide drive the native menu and this item's visibility together; in tray mode
 * they set the visibility alone, and the native menu's notices are relayed. The QMenu has no
 * parent object, so the destructor deletes it.
 */
#include "lvmenu.h"

#include <QAction>
#include <QMenu>

LvMenu::LvMenu(QQuickItem *parent) : QQuickItem(parent), m_popup(new QMenu)
{
    // A QQuickItem starts out visible while a new QMenu is hidden; without this, QML would read
    // the menu as shown from the start.
    setVisible(m_popup->isVisible());
}

LvMenu::~LvMenu()
{
    delete m_popup;
}

QString LvMenu::title() const
{
    return m_popup ? m_popup->title() : QString();
}

void LvMenu::setTitle(const QString &title)
{
    if (!m_popup || m_popup->title() == title)
        return;
    m_popup->setTitle(title);
    Q_EMIT titleChanged();
}

void LvMenu::setTrayMode(bool trayMode)
{
    if (m_trayMode == trayMode)
        return;
    m_trayMode = trayMode;
    if (trayMode) {
        connect(m_popup, &QMenu::aboutToShow, this, &LvMenu::aboutToShowContextMenu);
        connect(m_popup, &QMenu::aboutToHide, this, &LvMenu::aboutToHideContextMenu);
    } else {
        disconnect(m_popup, &QMenu::aboutToShow, this, &LvMenu::aboutToShowContextMenu);
        disconnect(m_popup, &QMenu::aboutToHide, this, &LvMenu::aboutToHideContextMenu);
    }
}

void LvMenu::popup(const QPoint &pos)
{
    if (!m_trayMode)
        m_popup->popup(pos);
    setVisible(true);
}

void LvMenu::hide()
{
    if (!m_trayMode)
        m_popup->hide();
    setVisible(false);
}

void LvMenu::componentComplete()
{
    QQuickItem::componentComplete();
    // Entries declared later are not taken: the menu is built once.
    const QObjectList entries = children();
    for (QObject *entry : entries) {
        QAction *action = qobject_cast<QAction *>(entry);
        if (action)
            m_popup->addAction(action);
        else if (auto *menu = qobject_cast<LvMenu *>(entry))
            action = m_popup->addMenu(menu->popupMenu());
        // An entry shown or renamed later may need more room than the menu had.
        if (action)
            connect(action, &QAction::changed, this, &LvMenu::fitEntries);
    }
    fitEntries();
}

void LvMenu::fitEntries()
{
    m_popup->setFixedSize(m_popup->sizeHint());
    setSize(m_popup->size());
}
