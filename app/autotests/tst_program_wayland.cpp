// The built program on a Wayland compositor: weston's headless backend, which offers text input
// but no seat, as a child in a private sandbox with a fresh home. It shows its licence window,
// which its probe file (LUMIVANE_UI_PROBE) describes once the window has drawn.
#include "apptesting.h"
#include "testweston.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <csignal>

#include <sys/types.h>

using AppTesting::Child;
using AppTesting::Sandbox;

namespace {

const QString program = QStringLiteral(LV_PROGRAM);
const QString eulaTitle
    = QStringLiteral("End-User License Agreement (EULA) Software license terms");

// The shown window of that title in the probe file, empty when there is none (yet).
QJsonObject shownWindow(const QString &probePath, const QString &title)
{
    QFile file(probePath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonArray windows
        = QJsonDocument::fromJson(file.readAll()).object().value(u"windows").toArray();
    for (const QJsonValue &window : windows) {
        if (window[u"title"].toString() == title)
            return window.toObject();
    }
    return {};
}

QJsonObject namedItem(const QJsonObject &window, const QString &name)
{
    const QJsonArray items = window[u"items"].toArray();
    for (const QJsonValue &item : items) {
        if (item[u"objectName"].toString() == name)
            return item.toObject();
    }
    return {};
}

} // namespace

class TestProgramWayland : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void showsLicence_data();
    void showsLicence();
};

void TestProgramWayland::showsLicence_data()
{
    QTest::addColumn<QString>("platform"); // QT_QPA_PLATFORM, empty: not set

    QTest::newRow("Qt chooses the platform") << QString();
    QTest::newRow("QT_QPA_PLATFORM=wayland") << QStringLiteral("wayland");
}

void TestProgramWayland::showsLicence()
{
    QFETCH(QString, platform);

    TestWeston weston;
    QVERIFY2(weston.start(), qPrintable(weston.errorString()));
    Sandbox sandbox;
    QVERIFY(sandbox.isValid());
    sandbox.setVariable(QStringLiteral("WAYLAND_DISPLAY"), weston.socketPath());
    if (platform.isEmpty())
        sandbox.removeVariable(QStringLiteral("QT_QPA_PLATFORM"));
    else
        sandbox.setVariable(QStringLiteral("QT_QPA_PLATFORM"), platform);
    sandbox.removeVariable(QStringLiteral("QT_IM_MODULE"));
    const QString probePath = sandbox.path() + u"/probe.json";
    sandbox.setVariable(QStringLiteral("LUMIVANE_UI_PROBE"), probePath);

    Child child(sandbox);
    child.start(program);
    QVERIFY(child.waitStarted());
    QJsonObject licence;
    QTRY_VERIFY_WITH_TIMEOUT(
        !(licence = shownWindow(probePath, eulaTitle)).isEmpty() || !child.isRunning(), 60000);
    QVERIFY2(child.isRunning(),
        qPrintable(QStringLiteral("the program ended (exit code %1, -1: a signal); its end:\n")
                       .arg(child.finish())
            + child.standardError().right(2000)));
    // On Wayland: no other display is there.
    QVERIFY2(child.standardError().contains(u"[Main] the Wayland compositor has no seat"),
        qPrintable(child.standardError().left(3000)));
    QVERIFY2(licence[u"width"].toInt() > 0 && licence[u"height"].toInt() > 0,
        qPrintable(QString::fromUtf8(QJsonDocument(licence).toJson())));
    // The licence text, whose making ended the program on a compositor without a seat.
    const QJsonObject text = namedItem(licence, QStringLiteral("eulaText"));
    QVERIFY2(text[u"height"].toInt() > 0,
        qPrintable(QString::fromUtf8(QJsonDocument(licence).toJson())));

    QVERIFY(child.signal(SIGTERM));
    QVERIFY2(child.finish() == 0, qPrintable(child.standardError().right(2000)));
    QVERIFY(weston.isRunning());
}

QTEST_GUILESS_MAIN(TestProgramWayland)
#include "tst_program_wayland.moc"
