/*
 * Drives TorvelWebViewExtra with fake QQuickItem targets instead of a browser view. A table of
 * rows picks a target kind and an operation; the fake view records the calls that reach it by
 * name, its settings object holds what was written, and both are compared with the row. Further
 * tests cover an extra without a target, the interactive flag of the shared hook, and a target
 * destroyed while still set. The hook is a single instance that outlives a test, so its flag is
 * put back to true after each one.
 */
#include "logcapture.h"
#include "torvelwebviewextra.h"
#include "torvelwebviewhook.h"

#include <QJSEngine>
#include <QQuickItem>
#include <QSignalSpy>
#include <QTest>

namespace {

// A web view's "settings" group whose two values may be written.
class WritableSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playbackRequiresUserGesture MEMBER playback)
    Q_PROPERTY(bool showScrollBars MEMBER scrollBars)

public:
    bool playback = false;
    bool scrollBars = false;
};

// Has the property names of WritableSettings but getters only, so a write through the property
// system fails and the values stay false. Its row shows that a scroll-bar change which can't be
// written causes no reload.
class ReadOnlySettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool playbackRequiresUserGesture READ playbackRequiresUserGesture CONSTANT)
    Q_PROPERTY(bool showScrollBars READ showScrollBars CONSTANT)

public:
    bool playbackRequiresUserGesture() const { return false; }
    bool showScrollBars() const { return false; }
};

// A web view as the extra sees it: a "settings" object and the methods it calls by name, which
// record their calls.
class FakeWebView : public QQuickItem
{
    Q_OBJECT
    Q_PROPERTY(QObject *settings READ settings CONSTANT)

public:
    explicit FakeWebView(QObject *settings) : m_settings(settings)
    {
        // The view becomes the QObject parent and deletes the settings with itself, so tests can
        // pass a bare new. Null is allowed and gives a view whose settings property holds no
        // object.
        if (settings)
            settings->setParent(this);
    }
    QObject *settings() const { return m_settings; }

    // Q_INVOKABLE puts the method into the meta-object; without it a call by name finds nothing,
    // as with the plain QQuickItem from makeTarget.
    Q_INVOKABLE void reload() { calls << u"reload"_qs; }
    Q_INVOKABLE void runJavaScript(const QString &script, const QJSValue &callback)
    {
        // The suffix is added only for a callable value, so the recorded text also shows that the
        // script function survived the call by name.
        calls << u"runJavaScript " + script + (callback.isCallable() ? u" callback" : u"");
    }
    Q_INVOKABLE void loadHtml(const QString &html, const QUrl &baseUrl)
    {
        calls << u"loadHtml " + html + u' ' + baseUrl.toString();
    }

    QStringList calls;

private:
    QObject *m_settings;
};

// The caller owns the item. A kind that matches none of the three names, such as "no methods",
// ends at the plain QQuickItem.
std::unique_ptr<QQuickItem> makeTarget(const QString &kind)
{
    if (kind == QLatin1String("writable settings"))
        return std::make_unique<FakeWebView>(new WritableSettings);
    if (kind == QLatin1String("read-only settings"))
        return std::make_unique<FakeWebView>(new ReadOnlySettings);
    if (kind == QLatin1String("no settings"))
        return std::make_unique<FakeWebView>(nullptr);
    return std::make_unique<QQuickItem>(); // no methods either
}

// "playback,scrollBars" of a writable settings group, else "-".
QString settingsOf(QQuickItem *target)
{
    auto *view = qobject_cast<FakeWebView *>(target);
    // A null from either cast falls through to "-": the plain item fails the first one, read-only
    // or absent settings the second. Otherwise the booleans print as digits, so playback on and
    // scroll bars off read "1,0".
    auto *settings = view ? qobject_cast<WritableSettings *>(view->settings()) : nullptr;
    if (!settings)
        return u"-"_qs;
    return QStringLiteral("%1,%2").arg(settings->playback).arg(settings->scrollBars);
}

QStringList callsOf(QQuickItem *target)
{
    auto *view = qobject_cast<FakeWebView *>(target);
    return view ? view->calls : QStringList();
}

} // namespace

class TestTorvelWebViewExtra : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs after each test function and each data row. A flag left at false would disable the next
    // test's target and fail its isEnabled() check.
    void cleanup() { TorvelWebViewHook::instance()->setInteractive(true); }

    void operations_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("result");
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QStringList>("calls");

        // Every row starts with playbackRequiresUserGesture set true before the target.
        const QString writable = u"writable settings"_qs;
        // The empty call list matters as much as "1,0": handing the stored values to a new target
        // must not reload it.
        QTest::newRow("writable: the target gets both values")
            << writable << "target" << true << "1,0" << QStringList();
        QTest::newRow("writable: scroll bars written, then the page reloaded")
            << writable << "scrollbars on" << true << "1,1" << QStringList{u"reload"_qs};
        QTest::newRow("writable: the same scroll-bar value neither writes nor reloads")
            << writable << "scrollbars same" << true << "1,0" << QStringList();
        QTest::newRow("writable: playback written without a reload")
            << writable << "playback off" << true << "0,0" << QStringList();
        QTest::newRow("read-only settings: nothing written, no reload")
            << "read-only settings"
            << "scrollbars on" << true << "-" << QStringList();
        QTest::newRow("no settings: no reload") << "no settings"
                                                << "scrollbars on" << true << "-" << QStringList();
        QTest::newRow("script by name with its callback")
            << writable << "runJavaScript" << true << "1,0"
            << QStringList{u"runJavaScript 1+1 callback"_qs};
        QTest::newRow("HTML by name with its base URL")
            << writable << "loadHtml" << true << "1,0"
            << QStringList{u"loadHtml <p>hi</p> file:///base/"_qs};
        QTest::newRow("target without the method: false")
            << "no methods"
            << "runJavaScript" << false << "-" << QStringList();
        QTest::newRow("target without loadHtml: false")
            << "no methods"
            << "loadHtml" << false << "-" << QStringList();
    }

    void operations()
    {
        QFETCH(QString, kind);
        QFETCH(QString, operation);
        QFETCH(bool, result);
        QFETCH(QString, settings);
        QFETCH(QStringList, calls);

        QJSEngine engine;
        const std::unique_ptr<QQuickItem> target = makeTarget(kind);
        TorvelWebViewExtra extra;
        // Set while there is no target yet, so the extra has to keep the value and write it when
        // the target arrives; the leading 1 in most expected settings comes from here.
        extra.setPlaybackRequiresUserGesture(true);
        QSignalSpy targetChanged(&extra, &TorvelWebViewExtra::targetChanged);
        extra.setTarget(target.get());
        QCOMPARE(targetChanged.count(), 1);
        QCOMPARE(extra.target(), target.get());
        // No warning of the extra's own (nor Qt's for a missing method) in any row.
        QTest::failOnWarning(QRegularExpression(QStringLiteral(".*")));

        // The setters return nothing, so their rows keep this true and expect true; only the two
        // by-name calls overwrite it.
        bool actual = true;
        if (operation == QLatin1String("scrollbars on"))
            extra.setShowScrollbars(true);
        else if (operation == QLatin1String("scrollbars same"))
            extra.setShowScrollbars(false);
        else if (operation == QLatin1String("playback off"))
            extra.setPlaybackRequiresUserGesture(false);
        else if (operation == QLatin1String("runJavaScript"))
            actual = extra.runJavaScript(u"1+1"_qs, engine.evaluate(u"(function() {})"_qs));
        else if (operation == QLatin1String("loadHtml"))
            actual = extra.loadHtml(u"<p>hi</p>"_qs, QUrl(u"file:///base/"_qs));
        QCOMPARE(actual, result);
        QCOMPARE(settingsOf(target.get()), settings);
        QCOMPARE(callsOf(target.get()), calls);
        QVERIFY(target->isEnabled());
        QVERIFY(extra.nativeWebView() == nullptr);
    }

    void withoutTargetWarnsAndFails()
    {
        TorvelWebViewExtra extra;
        // Must come before the call that warns. The test also fails if this exact message does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, "[FAIL] can't run javascript without webview source");
        QVERIFY(!extra.runJavaScript(u"1"_qs));
        QTest::ignoreMessage(QtWarningMsg, "[FAIL] can't load html without webview source");
        QVERIFY(!extra.loadHtml(u"<p/>"_qs));
    }

    void hookDisablesAndNeverReenables()
    {
        TorvelWebViewHook *hook = TorvelWebViewHook::instance();
        QSignalSpy hookChanged(hook, &TorvelWebViewHook::isInteractiveChanged);
        hook->setInteractive(false);
        // Repeats the current value, so it must emit nothing; the count of 1 belongs to the first
        // call.
        hook->setInteractive(false);
        QCOMPARE(hookChanged.count(), 1);

        TorvelWebViewExtra extra;
        FakeWebView view(new WritableSettings);
        extra.setTarget(&view);
        QVERIFY(!view.isEnabled());
        // Turning the hook back on leaves the view disabled: the extra does not undo what it
        // switched off.
        hook->setInteractive(true);
        QVERIFY(!view.isEnabled());

        // An enabled target is disabled when the hook turns.
        view.setEnabled(true);
        hook->setInteractive(false);
        QVERIFY(!view.isEnabled());
        // The view was declared after the extra and is destroyed before it, so it is detached
        // first.
        extra.setTarget(nullptr);
    }

    void destroyedTargetReadsAsNone()
    {
        TorvelWebViewExtra extra;
        auto view = std::make_unique<FakeWebView>(new WritableSettings);
        extra.setTarget(view.get());
        // Deletes the view while it is still the target; from here the extra has to behave as if
        // none had been set.
        view.reset();
        QCOMPARE(extra.target(), nullptr);
        // Neither the hook nor a setter reaches the destroyed view.
        TorvelWebViewHook::instance()->setInteractive(false);
        TorvelWebViewHook::instance()->setInteractive(true);
        // Differs from the initial false, so the setter has a real change to handle without a view
        // to write it to.
        extra.setShowScrollbars(true);
        extra.setPlaybackRequiresUserGesture(true);
        QTest::ignoreMessage(QtWarningMsg, "[FAIL] can't run javascript without webview source");
        QVERIFY(!extra.runJavaScript(u"1"_qs));
    }
};

QTEST_MAIN(TestTorvelWebViewExtra)
#include "tst_torvelwebviewextra.moc"
