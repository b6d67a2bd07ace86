/*
 * Holds the values QML binds to; each setter compares, stores and then signals, so a handler that
 * reads the property back gets the new value, and writing that same value again ends there.
 */
#include "lvsystemtrayband.h"

LvSystemTrayBand::LvSystemTrayBand(QObject *parent) : QObject(parent) { }

LvSystemTrayBand::~LvSystemTrayBand() = default;

bool LvSystemTrayBand::isVisible() const
{
    return m_visible;
}

void LvSystemTrayBand::setVisible(bool visible)
{
    if (m_visible == visible)
        return;
    m_visible = visible;
    Q_EMIT visibleChanged();
}

QSize LvSystemTrayBand::iconSize() const
{
    return m_iconSize;
}

void LvSystemTrayBand::setIconSize(const QSize &size)
{
    // Setting 20 x 20 on a fresh object emits nothing, as that is the initial size.
    if (m_iconSize == size)
        return;
    m_iconSize = size;
    Q_EMIT iconSizeChanged();
}

QUrl LvSystemTrayBand::iconSource() const
{
    return m_iconSource;
}

void LvSystemTrayBand::setIconSource(const QUrl &source)
{
    if (m_iconSource == source)
        return;
    m_iconSource = source;
    Q_EMIT iconSourceChanged();
}

QString LvSystemTrayBand::text() const
{
    return m_text;
}

void LvSystemTrayBand::setText(const QString &text)
{
    if (m_text == text)
        return;
    m_text = text;
    Q_EMIT textChanged();
}
