/*
 * Maps generic and alias font names to installed families through Qt's font substitution, so that
 * the user interface can ask for "sans-serif" on any system. Registration first loads the folder's
 * fonts, then takes stock of the installed families, and collects candidates for each name in
 * order of preference: configured, built in, CJK. Names that end up with at least one installed
 * family are registered and listed beside the loaded families. The order matters throughout, since
 * each step looks at what the earlier ones found.
 */
#include "xplatform.h"

#include "xenvironment.h"
#include "xplatform_startup_p.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QSet>

#include <algorithm>
#include <array>

namespace {

using Families = std::array<QLatin1String, 3>;

// A generic name with the family tried after the configured one; serif picks which CJK list is
// appended.
struct Generic
{
    QLatin1String name;
    QLatin1String builtIn;
    bool serif;
};

// Unlike a generic name, an alias has one fixed family and reads no configuration.
struct Alias
{
    QLatin1String name;
    QLatin1String family;
    bool serif;
};

// Each array holds alternative names under which one typeface may be installed; those present are
// kept in this order.
struct CjkRow
{
    Families sans;
    Families serif;
};

const Generic generics[] = {
    {QLatin1String("sans-serif"), QLatin1String("Arial"), false},
    {QLatin1String("sans-serif-condensed"), QLatin1String("Roboto Condensed"), false},
    {QLatin1String("sans-serif-monospace"), QLatin1String("Droid Sans Mono"), false},
    {QLatin1String("serif"), QLatin1String("Times New Roman"), true},
    {QLatin1String("serif-monospace"), QLatin1String("Cutive Mono"), true},
    {QLatin1String("casual"), QLatin1String("Coming Soon"), false},
    {QLatin1String("cursive"), QLatin1String("Dancing Script"), false},
};

const Alias aliases[] = {
    {QLatin1String("x-abel"), QLatin1String("Abel"), false},
    {QLatin1String("x-abril-fatface"), QLatin1String("Abril Fatface"), true},
    {QLatin1String("x-amatic-sc"), QLatin1String("Amatic SC"), false},
    {QLatin1String("x-anton"), QLatin1String("Anton"), false},
    {QLatin1String("x-fanwood-text"), QLatin1String("Fanwood Text"), true},
    {QLatin1String("x-krona-one"), QLatin1String("Krona One"), false},
    {QLatin1String("x-lobster"), QLatin1String("Lobster"), false},
    {QLatin1String("x-oswald"), QLatin1String("Oswald"), false},
    {QLatin1String("x-playfair-display"), QLatin1String("Playfair Display"), true},
    {QLatin1String("x-ranga"), QLatin1String("Ranga"), false},
    {QLatin1String("x-vidaloka"), QLatin1String("Vidaloka"), false},
    {QLatin1String("x-scada"), QLatin1String("Scada"), false},
};

const CjkRow cjkJapanese = {
    {QLatin1String("Noto Sans CJK JP"), QLatin1String("Noto Sans JP"),
        QLatin1String("Noto Sans CJK JP Regular")},
    {QLatin1String("Noto Serif CJK JP"), QLatin1String("Noto Serif JP"),
        QLatin1String("Noto Serif CJK JP Regular")},
};
const CjkRow cjkKorean = {
    {QLatin1String("Noto Sans CJK KR"), QLatin1String("Noto Sans KR"),
        QLatin1String("Noto Sans CJK KR Regular")},
    {QLatin1String("Noto Serif CJK KR"), QLatin1String("Noto Serif KR"),
        QLatin1String("Noto Serif CJK KR Regular")},
};
const CjkRow cjkTraditional = {
    {QLatin1String("Noto Sans CJK TC"), QLatin1String("Noto Sans TC"),
        QLatin1String("Noto Sans CJK TC Regular")},
    {QLatin1String("Noto Serif CJK TC"), QLatin1String("Noto Serif TC"),
        QLatin1String("Noto Serif CJK TC Regular")},
};
const CjkRow cjkSimplified = {
    {QLatin1String("Noto Sans CJK SC"), QLatin1String("Noto Sans SC"),
        QLatin1String("Noto Sans CJK SC Regular")},
    {QLatin1String("Noto Serif CJK SC"), QLatin1String("Noto Serif SC"),
        QLatin1String("Noto Serif CJK SC Regular")},
};

// Main thread only, like the font database.
QStringList &applicationFontList()
{
    // Outlives a single registration: a second registerFonts() adds to the same list, which is why
    // duplicates are removed at its end.
    static QStringList list;
    return list;
}

// A snapshot of the installed families, taken once so that the many lookups need not go back to
// the font database. Fonts loaded after it was made are unknown to it.
class Registration
{
public:
    explicit Registration(const QStringList &families)
        : m_available(families.cbegin(), families.cend())
    { }

    // An exact, case-sensitive match: a configured "arial" does not find "Arial".
    bool isAvailable(const QString &family) const { return m_available.contains(family); }

    void addIfAvailable(QStringList &list, const QString &family) const
    {
        if (isAvailable(family))
            list.append(family);
    }

    void addIfAvailable(QStringList &list, const Families &families) const
    {
        for (const QLatin1String family : families)
            addIfAvailable(list, family);
    }

    // The available entries become the name's substitutes; a name without any is not listed.
    void registerName(const QString &name, const QStringList &candidates) const
    {
        QStringList substitutes;
        for (const QString &family : candidates)
            addIfAvailable(substitutes, family);
        if (substitutes.isEmpty())
            return;
        // Qt adds to substitutes the name already has, so those of an earlier registration stay
        // ahead.
        QFont::insertSubstitutions(name, substitutes);
        applicationFontList().append(name);
    }

private:
    QSet<QString> m_available;
};

void loadFontFiles(const QString &folder)
{
    // Without a folder nothing is loaded, and registration goes on with the system's families.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return;
    const QStringList patterns = {QStringLiteral("*.ttf"), QStringLiteral("*.otf"),
        QStringLiteral("*.ttc"), QStringLiteral("*.otc")};
    // Sorting by name makes the loading order the same on each run.
    const QFileInfoList files
        = QDir(folder).entryInfoList(patterns, QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &file : files) {
        const int id = QFontDatabase::addApplicationFont(file.absoluteFilePath());
        if (id < 0) {
            if (!XPlatformStartup::isSilent())
                qInfo() << "[SKIP] font can't be installed:" << file.fileName();
            continue;
        }
        // One file can bring several families, as a .ttc collection does.
        applicationFontList().append(QFontDatabase::applicationFontFamilies(id));
    }
}

// The configured family of the first language tag that has one, else the default one.
QString configuredFamily(const QString &generic, const QStringList &tags)
{
    const QString prefix = QLatin1String("font.") + generic;
    for (const QString &tag : tags) {
        // For "serif" with the tags "de-de" and "de" this tries "font.serif.de-de", then
        // "font.serif.de"; "font.serif" is the last resort.
        const QString family = XEnvironment::var(prefix + QLatin1Char('.') + tag).toString();
        if (!family.isEmpty())
            return family;
    }
    return XEnvironment::var(prefix).toString();
}

const CjkRow *localeCjkRow(const QLocale &locale)
{
    switch (locale.language()) {
    case QLocale::Japanese:
        return &cjkJapanese;
    case QLocale::Korean:
        return &cjkKorean;
    case QLocale::Chinese:
        // Either the territory or the script is enough. Other Chinese locales give null, and the
        // caller's fallback then supplies the simplified row.
        if (locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong
            || locale.script() == QLocale::TraditionalHanScript)
            return &cjkTraditional;
        return nullptr;
    default:
        return nullptr;
    }
}

} // namespace

void XPlatform::registerFonts(const QString &folder)
{
    // The cast also fails when there is no application object at all. Qt's font database needs the
    // GUI application, so this check comes before any font call.
    if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        qWarning("[FAIL] fonts need a GUI application");
        return;
    }
    QStringList &list = applicationFontList();
    loadFontFiles(folder);

    // Built after loadFontFiles(), so that the folder's own fonts count as available.
    const Registration fonts(QFontDatabase::families());
    const QLocale locale;
    QStringList tags;
    const QStringList uiLanguages = locale.uiLanguages();
    // Lower case, so the configuration keys must carry lower-case tags too.
    for (const QString &tag : uiLanguages)
        tags.append(tag.toLower());

    constexpr std::size_t genericCount = std::size(generics);
    std::array<QStringList, genericCount> candidates;
    // A configured family that is not installed leaves the entry empty, so the built-in choice
    // below can still step in.
    for (std::size_t i = 0; i < genericCount; ++i) {
        const QString family = configuredFamily(generics[i].name, tags);
        if (!family.isEmpty())
            fonts.addIfAvailable(candidates[i], family);
    }

    QStringList cjkSans;
    QStringList cjkSerif;
    if (const CjkRow *row = localeCjkRow(locale)) {
        fonts.addIfAvailable(cjkSans, row->sans);
        fonts.addIfAvailable(cjkSerif, row->serif);
    }
    // Sans and serif fall back separately: a Japanese system with only a sans font keeps it and
    // takes the simplified serif, if installed.
    if (cjkSans.isEmpty())
        fonts.addIfAvailable(cjkSans, cjkSimplified.sans);
    if (cjkSerif.isEmpty())
        fonts.addIfAvailable(cjkSerif, cjkSimplified.serif);

    for (std::size_t i = 0; i < genericCount; ++i) {
        const Generic &generic = generics[i];
        const QStringList &cjk = generic.serif ? cjkSerif : cjkSans;
        // The plain "sans-serif" and "serif" fall back to a system family only without any other.
        const bool plain
            = generic.name == QLatin1String("sans-serif") || generic.name == QLatin1String("serif");
        // With nothing configured but a CJK sans font present, "sans-serif" does not get Arial,
        // while "cursive" still gets Dancing Script when that is installed.
        if (!plain || (candidates[i].isEmpty() && cjk.isEmpty()))
            fonts.addIfAvailable(candidates[i], generic.builtIn);
    }

    // Substitutes are tried in order, so the CJK families go last and serve the characters the
    // earlier ones lack.
    for (std::size_t i = 0; i < genericCount; ++i)
        fonts.registerName(
            generics[i].name, candidates[i] + (generics[i].serif ? cjkSerif : cjkSans));
    // An alias whose own family is missing still resolves to a CJK family, if there is one.
    for (const Alias &alias : aliases)
        fonts.registerName(
            alias.name, QStringList{alias.family} + (alias.serif ? cjkSerif : cjkSans));

    // Comes after the registration, because "sans-serif" leads to the chosen families through the
    // substitutes set above.
    QGuiApplication::setFont(QFont(QStringLiteral("sans-serif")));

    // Two files of one family, such as regular and bold, list it twice.
    list.removeDuplicates();
    std::sort(list.begin(), list.end(),
        [](const QString &a, const QString &b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
}

QStringList XPlatform::applicationFonts()
{
    return applicationFontList();
}

QString XPlatform::localeFontName(const QString &family)
{
    return family;
}
