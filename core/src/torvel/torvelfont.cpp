/*
 * Turns a family name, a local font file or both into a use of faces in the shared TorvelFontPool,
 * and gives that use back later. The setters only store a value and emit its signal; load() does
 * the work and then writes back through them what was really served. componentComplete() triggers
 * the load of an object made in QML. The constructor runs initialize(), which fills the pool with
 * the installed fonts, and the queries then ask the pool by family name.
 */
#include "torvelfont.h"

#include "torvelfontinfo.h"
#include "torvelfontpool.h"

#include <QFileInfo>
#include <QGuiApplication>

class TorvelFontPrivate
{
public:
    QString name;
    QUrl url;
    QString style;
    bool loaded = false;
    bool usedFallback = false;
    // The faces whose use this object holds, given back exactly.
    QList<TorvelFontInfo *> held;
};

namespace {
bool s_initialized = false;
} // namespace

TorvelFont::TorvelFont(QObject *parent) : QObject(parent), d(std::make_unique<TorvelFontPrivate>())
{
    initialize();
}

TorvelFont::~TorvelFont()
{
    if (!d->loaded)
        return;
    // A destructor can run after the pool has gone with the application; existing() then yields
    // null, while instance() would build a new pool.
    if (TorvelFontPool *pool = TorvelFontPool::existing())
        pool->release(d->name, d->usedFallback, d->held);
}

QString TorvelFont::name() const
{
    return d->name;
}

void TorvelFont::setName(const QString &name)
{
    if (d->name == name)
        return;
    d->name = name;
    Q_EMIT nameChanged();
}

QUrl TorvelFont::url() const
{
    return d->url;
}

void TorvelFont::setUrl(const QUrl &url)
{
    if (d->url == url)
        return;
    d->url = url;
    Q_EMIT urlChanged();
}

QString TorvelFont::style() const
{
    return d->style;
}

void TorvelFont::setStyle(const QString &style)
{
    if (d->style == style)
        return;
    d->style = style;
    Q_EMIT styleChanged();
}

bool TorvelFont::hasStyle(const QString &style) const
{
    return TorvelFontPool::instance()->contains(d->name, style);
}

QList<QUrl> TorvelFont::familyUrls() const
{
    QList<QUrl> urls;
    for (const TorvelFontInfo *face : TorvelFontPool::instance()->faces(d->name))
        urls.append(face->url);
    return urls;
}

QUrl TorvelFont::styleUrl(const QString &style) const
{
    for (const TorvelFontInfo *face : TorvelFontPool::instance()->faces(d->name)) {
        if (face->style == style)
            return face->url;
    }
    return QUrl();
}

bool TorvelFont::load(bool fallback)
{
    return load(d->name, d->url, fallback);
}

bool TorvelFont::load(const QString &name, const QUrl &url, bool fallback)
{
    // Refused before anything is taken, so an earlier use and the properties stay as they were.
    if (name.isEmpty() && !url.isLocalFile())
        return false;
    TorvelFontPool *pool = TorvelFontPool::instance();
    const QList<TorvelFontInfo *> faces = pool->acquire(name, url, fallback);
    // New use first, so reloading the same font never drops and re-registers it.
    if (d->loaded)
        pool->release(d->name, d->usedFallback, d->held);
    d->loaded = true;
    d->usedFallback = faces.isEmpty();
    d->held = TorvelFontPool::held(faces);

    QString family = name;
    if (family.isEmpty()) {
        const QString fileName = QFileInfo(url.toLocalFile()).fileName();
        // Everything before the first dot: "Foo.Bar.ttf" gives Foo. Without a dot indexOf() is -1,
        // and left(-1) keeps the whole name.
        family = fileName.left(fileName.indexOf(u'.'));
    }
    QString style;
    if (url.isLocalFile()) {
        QString fileFamily, fileStyle;
        if (TorvelFontPool::readFontFile(url.toLocalFile(), &fileFamily, &fileStyle)) {
            family = fileFamily;
            style = fileStyle;
        }
    }
    if (d->usedFallback) {
        setName(family);
        setStyle(style);
        setUrl(QUrl());
    } else {
        setName(faces.first()->family);
        setStyle(style);
        // The pool may serve the same family and style from another file it already knew; the url
        // is kept only when a served face came from it.
        const bool served = std::any_of(faces.cbegin(), faces.cend(),
            [&url](const TorvelFontInfo *face) { return face->url == url; });
        setUrl(served ? url : QUrl());
    }
    // An empty style, as after a load by name alone, matches installed faces of every style.
    addApplicationFont(d->name, d->style);
    return !d->usedFallback;
}

QStringList TorvelFont::systemFamilies()
{
    initialize();
    return TorvelFontPool::instance()->families();
}

QStringList TorvelFont::styles(const QString &name)
{
    QStringList styles;
    for (const TorvelFontInfo *face : TorvelFontPool::instance()->faces(name))
        styles.append(face->style);
    return styles;
}

void TorvelFont::addApplicationFont(const QString &family, const QString &style)
{
    TorvelFontPool::instance()->addApplicationFonts(family, style);
}

void TorvelFont::initialize()
{
    if (s_initialized)
        return;
    // Set before the scan, so a nested call while scan() runs returns at once.
    s_initialized = true;
    TorvelFontPool::instance()->scan();
}

bool TorvelFont::isSupported()
{
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance()) != nullptr;
}

void TorvelFont::classBegin() { }

void TorvelFont::componentComplete()
{
    // By now QML has assigned name and url, so one load sees both.
    load(true);
}
