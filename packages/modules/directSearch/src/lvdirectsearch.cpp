#include "lvdirectsearch.h"

#include "xenvironment.h"

#include <QList>
#include <QSettings>

namespace {

struct EngineAddress
{
    const char *urlKey;
    const char *queryKey; // null: the engine takes no text
};

constexpr EngineAddress engineAddresses[] = {
    {"google.url", "q"},
    {"chatgpt.url", nullptr},
    {"bing.url", "q"},
    {"baidu.url", "wd"},
    {"youtube.url", "search_query"},
};

// Every monitor's module: the engine is one choice for all of them. Main thread only.
QList<LvDirectSearch *> &modules()
{
    static QList<LvDirectSearch *> list;
    return list;
}

} // namespace

LvDirectSearch::LvDirectSearch(LvMonitorModel *model) : LvModelModuleInterface(model)
{
    modules().append(this);
}

LvDirectSearch::~LvDirectSearch()
{
    modules().removeOne(this);
}

const QHash<LvDirectSearch::SearchEngine, QString> &LvDirectSearch::_searchEngineToStringHash()
{
    static const QHash<SearchEngine, QString> hash{
        {Google, QStringLiteral("Google")},
        {ChatGPT, QStringLiteral("ChatGPT")},
        {Bing, QStringLiteral("Bing")},
        {Baidu, QStringLiteral("Baidu")},
        {Youtube, QStringLiteral("Youtube")},
    };
    return hash;
}

QString LvDirectSearch::settingKey() const
{
    // One choice for every monitor: a top-level key, not the monitor's group.
    return settingSection() + QStringLiteral("/engine");
}

void LvDirectSearch::setSearchEngine(SearchEngine engine)
{
    if (engine == m_searchEngine)
        return;
    QSettings settings;
    settings.setValue(settingKey(), int(engine));
    XEnvironment::saveSettings(settings);
    // The other monitors show and search with the stored choice too.
    const QList<LvDirectSearch *> all = modules();
    for (LvDirectSearch *module : all)
        module->takeSearchEngine(engine);
}

void LvDirectSearch::takeSearchEngine(SearchEngine engine)
{
    if (engine == m_searchEngine)
        return;
    m_searchEngine = engine;
    Q_EMIT searchEngineChanged();
}

QUrl LvDirectSearch::searchUrl(const QString &context) const
{
    if (m_searchEngine < Google || m_searchEngine > Youtube)
        return QUrl();
    const EngineAddress &address = engineAddresses[m_searchEngine];
    QUrl url = XEnvironment::var(QLatin1String(address.urlKey)).toUrl();
    if (!address.queryKey) {
        url.setQuery(QString());
        return url;
    }
    // Every character outside the unreserved set is encoded, so the text stays one value:
    // "+" is not read as a blank, "%" starts no escape, "&" and "#" end nothing.
    const QString value = QString::fromLatin1(QUrl::toPercentEncoding(context));
    url.setQuery(QLatin1String(address.queryKey) + u'=' + value, QUrl::StrictMode);
    return url;
}

void LvDirectSearch::readSchemaExt(const QByteArray &ext)
{
    QString name;
    loadVCPFunctionStringByCategory(ext, QStringLiteral("DirectSearch"), name);
    SearchEngine fallback = Google;
    const QHash<SearchEngine, QString> &names = _searchEngineToStringHash();
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        if (it.value() == name)
            fallback = it.key();
    }
    m_searchEngine = SearchEngine(QSettings().value(settingKey(), int(fallback)).toInt());
}

void LvDirectSearch::syncAtBeginning() { }

LvSyncTasks *LvDirectSearch::syncPeriodically()
{
    return nullptr;
}

void LvDirectSearch::loadSettings() { }

void LvDirectSearch::applyValues() { }
