#pragma once

#include "lvshared_export.h"

#include <QObject>
#include <QSize>
#include <QString>
#include <QUrl>

/*
 * An item of the system's tray band, for QML: its visibility, icon and text, and its activation.
 * On Linux it only holds its values; nothing is shown and triggered() is never emitted.
 * Setters emit their change signal only on a real change. Main thread.
 */
class LVSHARED_EXPORT LvSystemTrayBand : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool visible READ isVisible WRITE setVisible NOTIFY visibleChanged FINAL)
    Q_PROPERTY(QSize iconSize READ iconSize WRITE setIconSize NOTIFY iconSizeChanged FINAL)
    Q_PROPERTY(QUrl iconSource READ iconSource WRITE setIconSource NOTIFY iconSourceChanged FINAL)
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged FINAL)

public:
    explicit LvSystemTrayBand(QObject *parent = nullptr);
    ~LvSystemTrayBand() override;

    bool isVisible() const;
    void setVisible(bool visible);
    QSize iconSize() const;
    void setIconSize(const QSize &size);
    QUrl iconSource() const;
    void setIconSource(const QUrl &source);
    QString text() const;
    void setText(const QString &text);

Q_SIGNALS:
    void triggered();
    void visibleChanged();
    void iconSizeChanged();
    void iconSourceChanged();
    void textChanged();

private:
    Q_DISABLE_COPY_MOVE(LvSystemTrayBand)
    bool m_visible = false;
    QSize m_iconSize{20, 20};
    QUrl m_iconSource;
    QString m_text;
};
