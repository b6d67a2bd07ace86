#pragma once

#include "torvel_export.h"
#include "xs.h"

#include <QList>
#include <QMap>
#include <QStringList>
#include <QUrl>

class TorvelFontInfo;

/*
 * The process-wide pool behind every TorvelFont: the faces of the installed fonts (learnt once by
 * scan(), cached in the settings group "FontMap") and of the application fonts, counted per user,
 * and the families served by substitution towards "sans-serif". Main thread only.
 */
class TORVEL_EXPORT TorvelFontPool
{
public:
    TorvelFontPool() = default;
    // Destroys every face: application fonts still registered leave the font database.
    ~TorvelFontPool();

    // The process-wide pool, made on first use, gone with the application object.
    static TorvelFontPool *instance();
    // The pool if it exists; never makes one.
    static TorvelFontPool *existing();

    // The faces served to one caller, newest first; the caller gives back exactly the ones it
    // holds uses of (see held()) with release().
    QList<TorvelFontInfo *> acquire(const QString &name, const QUrl &url, bool fallback);
    void release(const QString &family, bool usedFallback, const QList<TorvelFontInfo *> &held);
    QList<TorvelFontInfo *> serve(const QString &family, bool fallback);
    // The faces of a served list whose use the caller holds.
    static QList<TorvelFontInfo *> held(const QList<TorvelFontInfo *> &served);

    QList<TorvelFontInfo *> faces(const QString &family) const;
    bool contains(const QString &family, const QString &style) const;
    QStringList families() const;
    bool holds(const TorvelFontInfo *face) const;
    // Registers installed faces of the family (any style when style is empty) with the database.
    void addApplicationFonts(const QString &family, const QString &style);

    // Lists the platform's font folders, reading only files the "FontMap" cache does not know.
    void scan();
    // Font files read by scan() so far.
    int filesRead() const { return m_filesRead; }

    void addSubstitution(const QString &family);
    void removeSubstitution(const QString &family);

    // Family and style of a font file; false when it is no font Qt can read.
    static bool readFontFile(const QString &path, QString *family, QString *style);

private:
    Q_DISABLE_COPY_MOVE(TorvelFontPool)
    void insert(TorvelFontInfo *face);

    QMap<QString, QList<TorvelFontInfo *>> m_faces;
    QMap<QString, int> m_fallbackUsers;
    int m_filesRead = 0;
};

XS_DECLARE_SINGLETON(TorvelFontPool)
