#pragma once

#include "lvmodelmoduleinterface.h"

#include <QHash>
#include <QString>
#include <QUrl>

/*
 * Web search from the monitor's panel with the engine the user chose. The engine is one choice
 * shared by every monitor (the top-level setting "DirectSearch/engine"; a change through one
 * monitor's module reaches the modules of all); the schema extension's "DirectSearch" text names
 * the default. Touches no monitor hardware.
 *
 * Threads: main thread only (QML calls and the model's schema hand-out).
 */
class LvDirectSearch : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(SearchEngine searchEngine READ searchEngine WRITE setSearchEngine NOTIFY
            searchEngineChanged)

public:
    enum SearchEngine : int {
        Google = 0,
        ChatGPT = 1,
        Bing = 2,
        Baidu = 3,
        Youtube = 4,
    };
    Q_ENUM(SearchEngine)

    explicit LvDirectSearch(LvMonitorModel *model);
    ~LvDirectSearch() override;

    // The engines by the names a model schema gives them (exact case).
    static const QHash<SearchEngine, QString> &_searchEngineToStringHash();

    SearchEngine searchEngine() const { return m_searchEngine; }
    // Stores a new engine, which every monitor's module then holds and signals; the held one
    // does nothing.
    void setSearchEngine(SearchEngine engine);

    // The engine's configured address ("<engine>.url") with its query replaced by the one item
    // "<key>=<context>", the text percent-encoded whole ("+" and "%" included). ChatGPT: the
    // address without a query. An engine outside the enumeration: an empty URL.
    Q_INVOKABLE QUrl searchUrl(const QString &context) const;

    // The default engine from the "DirectSearch" text, then the stored choice; no signal.
    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null: nothing to read from the monitor.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    void applyValues() override;

Q_SIGNALS:
    void searchEngineChanged();

private:
    Q_DISABLE_COPY_MOVE(LvDirectSearch)

    QString settingKey() const;
    // Holds the engine stored through any monitor's module; signals a change.
    void takeSearchEngine(SearchEngine engine);

    SearchEngine m_searchEngine = Google;
};
