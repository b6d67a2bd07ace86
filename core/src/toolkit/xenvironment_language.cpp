#include "xenvironment.h"

#include "xenvironment_p.h"
#include "xplatform.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>
#include <QSettings>
#include <QTranslator>

namespace {

const auto languageKey = QLatin1String("language");
const auto english = QLatin1String("en");

void setUiLanguage(const QString &language)
{
    if (XEnvironmentPrivate *d = XEnvironmentPrivate::instance()) {
        QWriteLocker lock(&d->varsLock);
        d->uiLanguage = language;
    }
}

// "zh_TW" for any traditional-Chinese locale, else the locale's name ("de_AT").
QString systemLanguage()
{
    const QLocale locale = QLocale::system();
    if (locale.language() == QLocale::Chinese && locale.script() == QLocale::TraditionalHanScript)
        return QStringLiteral("zh_TW");
    return locale.name();
}

// The module prefixes of the folder's translation files: each name up to and including its
// first "_" ("Torvel_zh_TW.qm" gives "Torvel_"), or empty.
QStringList modulePrefixes(const QString &folder)
{
    const QStringList names = QDir(folder).entryList(
        {QStringLiteral("*.qm")}, QDir::Files | QDir::Readable, QDir::Name);
    QStringList prefixes;
    for (const QString &name : names) {
        const qsizetype underscore = name.indexOf(QLatin1Char('_'));
        const QString prefix = underscore < 0 ? QString() : name.left(underscore + 1);
        if (!prefixes.contains(prefix))
            prefixes.append(prefix);
    }
    return prefixes;
}

// Installs prefix + language of each module, found by Qt's lookup ("Torvel_de_AT" finds
// "Torvel_de.qm").
QList<QTranslator *> installTranslations(
    const QStringList &prefixes, const QString &language, const QString &folder)
{
    QList<QTranslator *> installed;
    for (const QString &prefix : prefixes) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(prefix + language, folder)) {
            QCoreApplication::installTranslator(translator);
            installed.append(translator);
        } else {
            delete translator;
        }
    }
    return installed;
}

// Only the first folder, whose modules make up the application, may turn the UI language to
// English; a later folder without the language falls back for its own modules alone.
QList<QTranslator *> loadFolder(const QString &folder, bool decidesLanguage)
{
    const QStringList prefixes = modulePrefixes(folder);
    if (prefixes.isEmpty())
        return {};
    QList<QTranslator *> englishList = installTranslations(prefixes, english, folder);
    const QString language = XEnvironment::uiLanguage();
    if (language == english)
        return englishList;
    const QList<QTranslator *> languageList = installTranslations(prefixes, language, folder);
    if (decidesLanguage && languageList.isEmpty() && !englishList.isEmpty()) {
        XEnvironment::varRef(languageKey) = QString(english);
        setUiLanguage(english);
    }
    return englishList + languageList;
}

} // namespace

void XEnvironment::initializeLanguage()
{
    QString language = var(languageKey).toString();
    if (language.isEmpty()) {
        language = systemLanguage();
        varRef(languageKey) = language;
    }
    QSettings settings;
    if (XPlatform::isSupported(XPlatform::PlatformUserLanguage)) {
        const QString chosen = settings.value(languageKey).toString();
        if (!chosen.isEmpty())
            language = chosen;
    } else {
        settings.remove(languageKey);
        saveSettings(settings);
    }
    setUiLanguage(language);
    loadFolder(QStringLiteral(":/translations"), true);
}

QString XEnvironment::uiLanguage()
{
    const XEnvironmentPrivate *d = XEnvironmentPrivate::instance();
    if (!d)
        return QString();
    QReadLocker lock(&d->varsLock);
    return d->uiLanguage;
}

QList<QTranslator *> XEnvironment::loadTranslations(const QString &folder)
{
    return loadFolder(folder, false);
}

void XEnvironment::unloadTranslations(const QList<QTranslator *> &translators)
{
    for (QTranslator *translator : translators) {
        if (!translator)
            continue;
        QCoreApplication::removeTranslator(translator);
        translator->deleteLater();
    }
}
