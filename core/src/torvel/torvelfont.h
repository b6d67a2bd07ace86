#pragma once

#include "torvel_export.h"

#include <QList>
#include <QObject>
#include <QQmlParserStatus>
#include <QStringList>
#include <QUrl>

#include <memory>

class TorvelFontPrivate;

/*
 * Makes a font family available to the QML user interface: a family by name, a local font file,
 * or both. A file the process does not know yet becomes an application font, counted per user in
 * the process-wide pool and removed when its last user goes; a family found nowhere is served by
 * substitution towards "sans-serif". Main thread only.
 */
class TORVEL_EXPORT TorvelFont : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QUrl url READ url WRITE setUrl NOTIFY urlChanged)
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY styleChanged)

public:
    explicit TorvelFont(QObject *parent = nullptr);
    ~TorvelFont() override;

    QString name() const;
    void setName(const QString &name);
    QUrl url() const;
    void setUrl(const QUrl &url);
    QString style() const;
    void setStyle(const QString &style);

    // About the faces of the object's name, newest first.
    Q_INVOKABLE bool hasStyle(const QString &style) const;
    Q_INVOKABLE QList<QUrl> familyUrls() const;
    Q_INVOKABLE QUrl styleUrl(const QString &style) const;
    // Replaces the object's use (the new one is taken first); true when faces were served, false
    // when the family relies on substitution or nothing could be loaded.
    Q_INVOKABLE bool load(bool fallback = true);
    Q_INVOKABLE bool load(const QString &name, const QUrl &url = QUrl(), bool fallback = true);

    // Runs initialize(); the families of the installed fonts, sorted case-sensitively.
    Q_INVOKABLE static QStringList systemFamilies();
    // Styles of all faces of the family, newest first.
    Q_INVOKABLE static QStringList styles(const QString &name);
    // Registers installed faces of the family (any style when style is empty) with the database.
    Q_INVOKABLE static void addApplicationFont(const QString &family, const QString &style);
    // The one scan of the platform's font folders per process; later calls return at once.
    static void initialize();
    // A font database exists (the application object is a GUI application).
    static bool isSupported();

    void classBegin() override;
    void componentComplete() override;

Q_SIGNALS:
    void nameChanged();
    void urlChanged();
    void styleChanged();

private:
    Q_DISABLE_COPY_MOVE(TorvelFont)
    const std::unique_ptr<TorvelFontPrivate> d;
};
