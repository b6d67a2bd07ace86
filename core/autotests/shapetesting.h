#pragma once

// Scenes of shapes for the render tests: a white window, QML made from a snippet, a frame grabbed
// and compared with a golden PNG in data/ (LV_WRITE_GOLDENS=1 writes the golden instead).

#include <QDir>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QTest>

#include <memory>

struct ShapeScene
{
    explicit ShapeScene(int w = 120, int h = 80)
    {
        window.setColor(Qt::white);
        window.resize(w, h);
        window.show();
        exposed = QTest::qWaitForWindowExposed(&window, 30000);
    }

    // Makes the QML snippet (imports given) a child of the window's content item.
    QQuickItem *load(const QByteArray &qml)
    {
        QQmlComponent component(&engine);
        component.setData("import QtQuick 2.15\nimport LvTest 1.0\n" + qml, QUrl());
        QObject *object = component.create();
        if (!object) {
            qWarning("%s", qPrintable(component.errorString()));
            return nullptr;
        }
        auto *item = qobject_cast<QQuickItem *>(object);
        item->setParentItem(window.contentItem());
        items.emplace_back(item);
        return item;
    }

    QImage grab() { return window.grabWindow().convertToFormat(QImage::Format_RGB32); }

    bool isOpenGL() const
    {
        return window.rendererInterface()
            && window.rendererInterface()->graphicsApi() == QSGRendererInterface::OpenGL;
    }

    QQmlEngine engine;
    QQuickWindow window;
    std::vector<std::unique_ptr<QQuickItem>> items;
    bool exposed = false;
};

// Differences above 16 in a channel on at most 1 % of the pixels.
inline bool matchesGolden(const QImage &actual, const QString &name, QString *why)
{
    const QString dir = qEnvironmentVariable("LV_TEST_DATA_DIR");
    const QString path = dir + QLatin1Char('/') + name + QStringLiteral(".png");
    if (qEnvironmentVariableIntValue("LV_WRITE_GOLDENS")) {
        actual.save(path);
        return true;
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_RGB32);
    if (golden.isNull() || golden.size() != actual.size()) {
        *why = QStringLiteral("no golden of that size: ") + path;
        return false;
    }
    int off = 0;
    for (int y = 0; y < actual.height(); y++) {
        for (int x = 0; x < actual.width(); x++) {
            const QRgb a = actual.pixel(x, y);
            const QRgb g = golden.pixel(x, y);
            if (std::abs(qRed(a) - qRed(g)) > 16 || std::abs(qGreen(a) - qGreen(g)) > 16
                || std::abs(qBlue(a) - qBlue(g)) > 16)
                off++;
        }
    }
    if (off * 100 > actual.width() * actual.height()) {
        const QString out
            = QCoreApplication::applicationDirPath() + QStringLiteral("/golden-failures");
        QDir().mkpath(out);
        actual.save(out + QLatin1Char('/') + name + QStringLiteral("_actual.png"));
        *why = QStringLiteral("%1 pixels differ; actual written to %2").arg(off).arg(out);
        return false;
    }
    return true;
}

// "red", "white", "dark" (every channel below 100) or "#rrggbb" within 40 a channel.
inline bool probeMatches(QRgb pixel, const QString &expected)
{
    if (expected == QLatin1String("dark"))
        return qRed(pixel) < 100 && qGreen(pixel) < 100 && qBlue(pixel) < 100;
    const QColor c(expected);
    return std::abs(qRed(pixel) - c.red()) <= 40 && std::abs(qGreen(pixel) - c.green()) <= 40
        && std::abs(qBlue(pixel) - c.blue()) <= 40;
}

// Grabs the scene and checks the probes ("x,y=colour", window coordinates) and the golden; an
// empty answer when both hold, else what failed.
inline QString checkScene(ShapeScene &scene, const QByteArrayList &probes, const QString &golden)
{
    const QImage frame = scene.grab();
    for (const QByteArray &bytes : probes) {
        const QString probe = QString::fromLatin1(bytes);
        const QStringList parts = probe.split(QLatin1Char('='));
        const QStringList xy = parts[0].split(QLatin1Char(','));
        const QRgb pixel = frame.pixel(xy[0].toInt(), xy[1].toInt());
        if (!probeMatches(pixel, parts[1]))
            return probe + QStringLiteral(": ") + QColor(pixel).name();
    }
    QString why;
    if (!matchesGolden(frame, golden, &why))
        return why;
    return QString();
}

// Render tests fail, not skip, when the scene graph is not drawing with OpenGL.
inline QString openGLFailure()
{
    ShapeScene scene;
    if (!scene.exposed)
        return QStringLiteral("the test window was never exposed");
    scene.grab();
    return scene.isOpenGL()
        ? QString()
        : QStringLiteral("the scene graph must draw with OpenGL (Mesa's llvmpipe)");
}
