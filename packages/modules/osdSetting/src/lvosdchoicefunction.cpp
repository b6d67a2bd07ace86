/*
 * Translates between entry names and monitor values by searching the entry list from its start,
 * and hands setting, syncing, loading and applying to the base class, which comes back through
 * readValue and writeValue for the translation.
 */
#include "lvosdchoicefunction.h"

LvOsdChoiceFunction::~LvOsdChoiceFunction() = default;

void LvOsdChoiceFunction::insertEntry(const QString &name, int value)
{
    m_entries.append({name, value});
}

QStringList LvOsdChoiceFunction::values() const
{
    QStringList names;
    names.reserve(m_entries.size());
    for (const auto &[name, value] : m_entries)
        names.append(name);
    return names;
}

bool LvOsdChoiceFunction::getHwValue(QString &name)
{
    int read = 0;
    const bool ok = getVCP(read);
    // Cleared first, so that a value without an entry does not leave the caller's old text in
    // place.
    name.clear();
    for (const auto &[entry, value] : std::as_const(m_entries)) {
        if (value == read) {
            name = entry;
            break;
        }
    }
    return ok;
}

bool LvOsdChoiceFunction::setHwValue(const QString &name)
{
    int code = 0;
    for (const auto &[entry, value] : std::as_const(m_entries)) {
        if (entry == name) {
            code = value;
            break;
        }
    }
    return setVCP(code);
}

void LvOsdChoiceFunction::setCurrentValue(const QString &value)
{
    requestValue(QStringLiteral("setCurrentValue"), value);
}

void LvOsdChoiceFunction::syncHwState()
{
    syncValue();
}

void LvOsdChoiceFunction::loadSettings()
{
    loadValue();
}

void LvOsdChoiceFunction::applyValues()
{
    applyValue();
}

bool LvOsdChoiceFunction::readValue(QVariant &value)
{
    QString name;
    // Only the result counts: after a failed read the name may still be that of an entry with
    // value 0, which `read` starts at.
    if (!getHwValue(name))
        return false;
    value = name;
    return true;
}
