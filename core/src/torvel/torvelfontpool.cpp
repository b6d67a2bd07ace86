/*
 * Keeps fonts in a map from family to faces, newest first, and owns the face objects. scan() adds
 * the installed fonts, which stay until the pool goes; acquire() adds application fonts from files
 * and counts their users through serve(), and release() destroys a face when its count reaches 0.
 * Families without a face have a second count, m_fallbackUsers, which decides when a QFont
 * substitution is added or taken away. The two sides meet when a font arrives for a substituted
 * family or leaves it again: acquire() removes the substitution and release() asks for it back.
 */
#include "torvelfontpool.h"

#include "torvelcontext.h"
#include "torvelfontinfo.h"
#include "xenvironment.h"

#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QRawFont>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>

XS_DEFINE_SINGLETON(TorvelFontPool)

namespace {
const QString SansSerif = QStringLiteral("sans-serif");
const QString SettingsGroup = QStringLiteral("FontMap");
// Stored lists with another version are ignored, and the files are read again. Known files are
// otherwise matched by path alone, so change this whenever the entry format or the rules for
// rejecting a file change.
const QString SettingsVersion = QStringLiteral("v9");
// scan() splits entries at this but builds them from the literal "%1|%2|%3|"; the two must change
// together.
const QString Separator = QStringLiteral("|");
} // namespace

TorvelFontPool::~TorvelFontPool()
{
    for (const QList<TorvelFontInfo *> &faces : std::as_const(m_faces))
        qDeleteAll(faces);
}

TorvelFontPool *TorvelFontPool::instance()
{
    return XS::singleton<TorvelFontPool>();
}

TorvelFontPool *TorvelFontPool::existing()
{
    QMutexLocker locker(&XS::SingletonData<TorvelFontPool>::_mutex);
    return XS::SingletonData<TorvelFontPool>::_instance;
}

bool TorvelFontPool::readFontFile(const QString &path, QString *family, QString *style)
{
    const QRawFont font(path, 72);
    if (!font.isValid())
        return false;
    *family = font.familyName();
    *style = font.styleName();
    return true;
}

void TorvelFontPool::addSubstitution(const QString &family)
{
    if (!QFont::substitutes(family).isEmpty())
        return;
    QFont::insertSubstitutions(family, QFont::substitutes(SansSerif));
    qInfo() << "[FONT] add font substitution:" << family;
}

void TorvelFontPool::removeSubstitution(const QString &family)
{
    if (QFont::substitutes(family).isEmpty())
        return;
    QFont::removeSubstitutions(family);
    qInfo() << "[FONT] remove font substitution:" << family;
}

QList<TorvelFontInfo *> TorvelFontPool::faces(const QString &family) const
{
    // value() gives an empty list for an unknown family without adding an entry. The list is a
    // copy, but its pointers belong to the pool, and a counted face dies when its last use is
    // released.
    return m_faces.value(family);
}

bool TorvelFontPool::contains(const QString &family, const QString &style) const
{
    const auto it = m_faces.constFind(family);
    if (it == m_faces.cend())
        return false;
    return std::any_of(it->cbegin(), it->cend(),
        [&style](const TorvelFontInfo *face) { return face->style == style; });
}

QStringList TorvelFontPool::families() const
{
    QSet<QString> installed;
    for (const QList<TorvelFontInfo *> &faces : m_faces) {
        for (const TorvelFontInfo *face : faces) {
            if (face->installed)
                installed.insert(face->family);
        }
    }
    QStringList sorted(installed.cbegin(), installed.cend());
    sorted.sort(Qt::CaseSensitive);
    return sorted;
}

bool TorvelFontPool::holds(const TorvelFontInfo *face) const
{
    const auto it = m_faces.constFind(face->family);
    return it != m_faces.cend() && it->contains(face);
}

void TorvelFontPool::insert(TorvelFontInfo *face)
{
    // Prepending keeps the list newest first; operator[] makes the list for a new family.
    m_faces[face->family].prepend(face);
}

QList<TorvelFontInfo *> TorvelFontPool::held(const QList<TorvelFontInfo *> &served)
{
    QList<TorvelFontInfo *> counted;
    for (TorvelFontInfo *face : served) {
        if (!face->installed && face->id >= 0)
            counted.append(face);
    }
    return counted;
}

QList<TorvelFontInfo *> TorvelFontPool::serve(const QString &family, bool fallback)
{
    const QList<TorvelFontInfo *> list = faces(family);
    if (!list.isEmpty()) {
        // A user takes one use of each counted face of the family, not just of the one it asked
        // for: if A holds Regular and B then loads Bold, Regular goes to 2 and Bold ends at 1.
        for (TorvelFontInfo *face : held(list))
            ++face->refs;
        return list;
    }
    if (fallback) {
        ++m_fallbackUsers[family];
        addSubstitution(family);
    }
    return {};
}

QList<TorvelFontInfo *> TorvelFontPool::acquire(const QString &name, const QUrl &url, bool fallback)
{
    if (!name.isEmpty() && !url.isValid() && m_faces.contains(name))
        return serve(name, fallback);
    if (!url.isValid() || !url.isLocalFile()) {
        qInfo() << "can't accept font:" << name << "with url:" << url;
        return serve(name, fallback);
    }
    const QString path = url.toLocalFile();
    if (!QFile::exists(path)) {
        qInfo() << "font is missing:" << name << "url:" << url;
        return serve(name, fallback);
    }
    QString family, style;
    if (!readFontFile(path, &family, &style)) {
        qWarning() << "[FAIL] the font is not supported:" << url;
        return serve(name, fallback);
    }
    // From here the family in the file counts, not the name asked for. A known family and style is
    // not registered twice, even when this url is another file.
    if (contains(family, style))
        return serve(family, fallback);
    // The substitution would stand in for a family that is about to exist. Its users stay counted:
    // serve() with fallback restores it if registering fails, and release() asks for it again when
    // the font goes.
    if (m_fallbackUsers.value(family) > 0)
        removeSubstitution(family);
    qInfo() << "[FONT] add custom font:" << family << style << "from:" << url;
    const int id = QFontDatabase::addApplicationFont(path);
    if (id < 0) {
        qWarning() << "[FAIL] can not load font:" << family << style << "from:" << url;
        return serve(family, fallback);
    }
    // Characters the new font lacks come from the sans-serif chain.
    const QStringList substitutes = QFont::substitutes(family);
    if (substitutes.isEmpty() || !substitutes.contains(SansSerif, Qt::CaseInsensitive))
        QFont::insertSubstitutions(family, QFont::substitutes(SansSerif));
    auto *face = new TorvelFontInfo;
    face->id = id;
    face->family = family;
    face->style = style;
    face->url = url;
    insert(face);
    // refs starts at 1 and serve() adds this caller's use, making 2; the decrement below leaves 1,
    // so the caller's own release() can bring it to 0.
    const QList<TorvelFontInfo *> served = serve(family, fallback);
    --face->refs;
    return served;
}

void TorvelFontPool::release(
    const QString &family, bool usedFallback, const QList<TorvelFontInfo *> &held)
{
    if (usedFallback) {
        int &users = m_fallbackUsers[family];
        // The check keeps a count of 0 from going negative; the last user takes the substitution
        // along.
        if (users > 0 && --users == 0)
            removeSubstitution(family);
        return;
    }
    // Only the faces this user was served: a face goes when its own last user goes.
    bool destroyed = false;
    for (TorvelFontInfo *face : held) {
        if (!holds(face) || face->installed || face->id < 0)
            continue;
        if (--face->refs > 0)
            continue;
        // The face leaves the map before the delete, so faces() does not return a dead pointer. An
        // emptied family goes too, so a key in m_faces means that faces exist; list must not be
        // used after that.
        QList<TorvelFontInfo *> &list = m_faces[face->family];
        list.removeOne(face);
        if (list.isEmpty())
            m_faces.remove(face->family);
        delete face;
        destroyed = true;
    }
    if (destroyed && m_fallbackUsers.value(family) > 0)
        addSubstitution(family);
}

void TorvelFontPool::addApplicationFonts(const QString &family, const QString &style)
{
    for (TorvelFontInfo *face : faces(family)) {
        // An id means already registered, as application fonts are from the start, so repeated
        // calls do not register a face twice. release() skips installed faces, so an id set here
        // lasts until the pool goes.
        if (face->id >= 0 || (!style.isEmpty() && face->style != style))
            continue;
        qInfo() << "[FONT] add custom font for page canvas:" << face->family << face->style
                << "from:" << face->url;
        const int id = QFontDatabase::addApplicationFont(face->url.toLocalFile());
        if (id < 0) {
            qWarning() << "[FAIL] can not load font for page canvas:" << face->family << face->style
                       << "from:" << face->url;
            return;
        }
        face->id = id;
    }
}

void TorvelFontPool::scan()
{
    TorvelContext::Responder responder(true);

    QSettings settings;
    settings.beginGroup(SettingsGroup);
    QSet<QString> rejected;
    QMap<QString, QString> cache;
    if (settings.value(QStringLiteral("version")).toString() == SettingsVersion) {
        const QStringList stored = settings.value(QStringLiteral("rejected")).toStringList();
        rejected = QSet<QString>(stored.cbegin(), stored.cend());
        const QStringList accepted = settings.value(QStringLiteral("accepted")).toStringList();
        for (const QString &entry : accepted) {
            const QStringList parts = entry.split(Separator, Qt::KeepEmptyParts);
            if (parts.size() > 2)
                cache.insert(parts.first(), entry);
        }
    }

    const QStringList filters
        = {QStringLiteral("*.ttf"), QStringLiteral("*.otf"), QStringLiteral("*.ttc")};
    const QStringList folders = QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    for (const QString &folder : folders) {
        const QFileInfoList entries = QDir(folder).entryInfoList(filters, QDir::Files);
        for (const QFileInfo &entry : entries) {
            const QString path = entry.absoluteFilePath();
            if (rejected.contains(path))
                continue;
            QString family, style;
            const auto cached = cache.constFind(path);
            if (cached != cache.cend()) {
                // An empty style leaves too few parts: such a file is read again.
                const QStringList parts = cached->split(Separator, Qt::SkipEmptyParts);
                if (parts.size() > 2) {
                    family = parts.at(1);
                    style = parts.at(2);
                }
            }
            if (family.isEmpty()) {
                responder.process();
                ++m_filesRead;
                // Unreadable files and families private to the system are remembered by path, so
                // later scans skip them without opening them.
                if (!readFontFile(path, &family, &style)
                    || QFontDatabase::isPrivateFamily(family)) {
                    rejected.insert(path);
                    continue;
                }
                cache.insert(path, QStringLiteral("%1|%2|%3|").arg(path, family, style));
            }
            // The first file found for a family and style wins, in folder order. Its face has no
            // id until addApplicationFonts() registers it.
            if (!contains(family, style)) {
                auto *face = new TorvelFontInfo;
                face->family = family;
                face->style = style;
                face->url = QUrl::fromLocalFile(path);
                face->installed = true;
                insert(face);
            }
        }
    }

    settings.setValue(QStringLiteral("version"), SettingsVersion);
    settings.setValue(QStringLiteral("accepted"), QStringList(cache.values()));
    settings.setValue(QStringLiteral("rejected"), QStringList(rejected.cbegin(), rejected.cend()));
    XEnvironment::saveSettings(settings);
}
