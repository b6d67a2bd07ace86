/*
 * Keeps two strings in const members, so the getters give the same answers for the object's whole
 * life.
 */
#include "focusmodeinfo.h"

FocusModeInfo::FocusModeInfo(const QString &id, const QString &name, QObject *parent)
    : QObject(parent), m_id(id), m_name(name)
{ }

FocusModeInfo::~FocusModeInfo() = default;

QString FocusModeInfo::id() const
{
    return m_id;
}

QString FocusModeInfo::name() const
{
    return m_name;
}
