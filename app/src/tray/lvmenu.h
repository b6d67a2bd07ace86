#pragma once

#include <QPoint>
#include <QQuickItem>

class QMenu;

/*
 * A native popup menu declared in QML: its LvMenuItem children (actions) and LvMenu children
 * (sub-menus), taken once when the component is complete. As a tray icon's menu it is in tray
 * mode: the desktop opens and closes it, and popup/hide only move the item's visibility, which
 * QML reads as the menu being shown. Main thread.
 */
class LvMenu : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QString title READ title WRITE setTitle NOTIFY titleChanged)

public:
    explicit LvMenu(QQuickItem *parent = nullptr);
    ~LvMenu() override;

    QString title() const;
    void setTitle(const QString &title);

    // The native menu; owned by this item.
    QMenu *popupMenu() const { return m_popup; }
    bool isTrayMode() const { return m_trayMode; }
    // Relays the native menu's show and hide notices while on.
    void setTrayMode(bool trayMode);

    Q_INVOKABLE void popup(const QPoint &pos);
    Q_INVOKABLE void hide();

Q_SIGNALS:
    void titleChanged();
    void aboutToShowContextMenu();
    void aboutToHideContextMenu();

protected:
    void componentComplete() override;

private:
    Q_DISABLE_COPY_MOVE(LvMenu)

    // Sizes the native menu, and this item with it, to its shown entries.
    void fitEntries();

    QMenu *m_popup = nullptr;
    bool m_trayMode = false;
};
