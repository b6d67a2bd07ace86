/*
 * Draws shapes with NanoPainter in a real window and compares the grabbed frames with colours that
 * are known or that QPainter produces for the same geometry. In the data-driven test each row
 * carries two functions, one per painter; the frame and the reference image must agree closely
 * away from the outlines, and in total ink over the whole picture. The remaining tests read single
 * pixels of a gradient and follow the window's fallback texture through the loss of the scene
 * graph and across two windows. A draw function has to be set on the item before the frame is
 * grabbed.
 */
#include "nanomaterial.h"
#include "painttesting.h"

#include <QDir>
#include <QPainter>
#include <QSignalSpy>

#include <cmath>

using Draw = std::function<void(NanoPainter &)>;
using Reference = std::function<void(QPainter &)>;
// QTest keeps table cells by meta type, so addColumn and QFETCH need both function types declared
// here.
Q_DECLARE_METATYPE(Draw)
Q_DECLARE_METATYPE(Reference)

namespace {

constexpr int Size = 200;

// Takes the largest difference of the three channels, not their sum, and ignores alpha: (255, 0,
// 0) against (250, 3, 0) gives 5.
int channelDifference(QRgb a, QRgb b)
{
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
        std::abs(qBlue(a) - qBlue(b))});
}

// How much of the white background is covered, summed over the channels.
double coverage(const QImage &image)
{
    double sum = 0;
    for (int y = 0; y < image.height(); y++) {
        for (int x = 0; x < image.width(); x++) {
            const QRgb p = image.pixel(x, y);
            sum += (255 - qRed(p)) + (255 - qGreen(p)) + (255 - qBlue(p));
        }
    }
    // A white pixel adds nothing, a pure red one 2 and a black one 3, so the result is comparable
    // only between images drawn in the same colour.
    return sum / 255.0;
}

// Pixels within one pixel of an outline of the reference: where its colour changes, widened by
// one pixel; the two anti-aliasing methods may differ only there.
QImage outlineBand(const QImage &reference)
{
    QImage edge(reference.size(), QImage::Format_Grayscale8);
    // A new QImage holds undefined data; without the fill, stray pixels would join the band and
    // escape the comparison.
    edge.fill(0);
    for (int y = 0; y < reference.height(); y++) {
        for (int x = 0; x < reference.width(); x++) {
            for (int dy = -1; dy <= 1; dy++) {
                for (int dx = -1; dx <= 1; dx++) {
                    const int nx = x + dx;
                    const int ny = y + dy;
                    if (nx < 0 || ny < 0 || nx >= reference.width() || ny >= reference.height())
                        continue;
                    // Both sides of a colour change get marked, as each is the other's neighbour.
                    // A sharp edge between x = 29 and x = 30 marks both columns, and the widening
                    // below makes the band 28 to 31.
                    if (channelDifference(reference.pixel(x, y), reference.pixel(nx, ny)) > 4)
                        edge.setPixel(x, y, 255);
                }
            }
        }
    }
    // The widening reads one image and writes another. In place, a pixel just marked would be
    // widened again when the scan reached it, and the band would run right and down across the
    // picture.
    QImage band = edge.copy();
    for (int y = 0; y < edge.height(); y++)
        for (int x = 0; x < edge.width(); x++)
            if (qGray(edge.pixel(x, y)))
                for (int dy = -1; dy <= 1; dy++)
                    for (int dx = -1; dx <= 1; dx++)
                        if (band.valid(x + dx, y + dy))
                            band.setPixel(x + dx, y + dy, 255);
    return band;
}

// Both images must have the same size, because the loops take their range from the actual one. The
// files land in a directory next to the test program.
void saveFailure(const QString &name, const QImage &actual, const QImage &expected)
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/render-failures");
    QDir().mkpath(dir);
    QImage diff(actual.size(), QImage::Format_RGB32);
    for (int y = 0; y < actual.height(); y++)
        for (int x = 0; x < actual.width(); x++) {
            // Differences are magnified so that small ones become visible: 5, the smallest that
            // fails, is drawn as grey 40, and anything from 32 up is white.
            const int d
                = std::min(255, channelDifference(actual.pixel(x, y), expected.pixel(x, y)) * 8);
            diff.setPixel(x, y, qRgb(d, d, d));
        }
    QString base = name;
    // Row names contain colons, commas and braces. "stroke: flat caps, miter joins" becomes
    // "stroke_flat_caps_miter_joins", which can serve as a file name.
    base.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("_"));
    actual.save(dir + QLatin1Char('/') + base + QStringLiteral("_actual.png"));
    expected.save(dir + QLatin1Char('/') + base + QStringLiteral("_expected.png"));
    diff.save(dir + QLatin1Char('/') + base + QStringLiteral("_diff.png"));
    qWarning("images written to %s", qPrintable(dir));
}

// An open zigzag with two sharp turns and two free ends, so one path shows both joins and caps. A
// mitred tip reaches about 1.2 pen widths from its point.
QPainterPath polyline()
{
    QPainterPath path;
    path.moveTo(30, 150);
    path.lineTo(80, 40);
    path.lineTo(130, 150);
    path.lineTo(170, 60);
    return path;
}

// Ten points, 36 degrees apart, alternate between radius 80 and 30 around (100, 100), beginning at
// the top with (100, 20). The inner points make the outline concave, which a plain triangle fan
// would fill wrongly.
QPainterPath star()
{
    QPainterPath path;
    for (int i = 0; i < 10; i++) {
        const double r = (i % 2) ? 30.0 : 80.0;
        const double a = -M_PI / 2 + i * M_PI / 5;
        const QPointF p(100 + r * std::cos(a), 100 + r * std::sin(a));
        if (i == 0)
            path.moveTo(p);
        else
            path.lineTo(p);
    }
    path.closeSubpath();
    return path;
}

Draw nanoStroke(const QPainterPath &path, qreal width, Qt::PenCapStyle cap, Qt::PenJoinStyle join,
    const QList<qreal> &dashes = {})
{
    // Captures by value: the function runs when the window renders, long after the path and dash
    // list of pixels_data() have gone.
    return [=](NanoPainter &p) {
        p.beginPath(QStringLiteral("stroke"));
        p.addPath(path);
        p.setStrokeWidth(width);
        p.setCapStyle(cap);
        p.setJoinStyle(join);
        p.setDashPattern(dashes);
        p.setStrokePaint(NanoPaint(QColor(0, 0, 128)));
        p.stroke();
    };
}

Reference qtStroke(const QPainterPath &path, qreal width, Qt::PenCapStyle cap,
    Qt::PenJoinStyle join, const QList<qreal> &dashes = {})
{
    return [=](QPainter &p) {
        QPen pen(QColor(0, 0, 128), width, Qt::SolidLine, cap, join);
        // High enough to keep the tips of polyline() mitred in the reference.
        pen.setMiterLimit(10);
        // Setting a pattern turns the pen into a custom dash pen, so an empty list leaves it
        // solid.
        if (!dashes.isEmpty())
            pen.setDashPattern(dashes);
        p.strokePath(path, pen);
    };
}

} // namespace

class TestNanoPainterRender : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void pixels_data();
    void pixels();
    void gradient();
    void fallbackAfterInvalidation();
    void twoWindows();
};

// Runs before the other slots; if it fails, QTest skips them. A frame is rendered first, so that
// the graphics API is asked of a scene graph that has drawn.
void TestNanoPainterRender::initTestCase()
{
    PaintWindow w;
    QVERIFY(w.exposed);
    w.render();
    QVERIFY2(w.isOpenGL(), "the scene graph must draw with OpenGL (Mesa's llvmpipe)");
}

void TestNanoPainterRender::pixels_data()
{
    QTest::addColumn<Draw>("draw");
    QTest::addColumn<Reference>("reference");

    QTest::newRow("rounded rect fill") << Draw([](NanoPainter &p) {
        p.beginPath(QStringLiteral("fill"));
        p.roundedRect(30, 30, 140, 90, 20);
        p.setFillPaint(NanoPaint(Qt::red));
        p.fill();
    }) << Reference([](QPainter &p) {
        QPainterPath path;
        path.addRoundedRect(QRectF(30, 30, 140, 90), 20, 20);
        p.fillPath(path, Qt::red);
    });
    QTest::newRow("circle fill") << Draw([](NanoPainter &p) {
        p.beginPath(QStringLiteral("fill"));
        p.circle(100, 100, 60.5);
        p.setFillPaint(NanoPaint(QColor(0, 128, 0)));
        p.fill();
    }) << Reference([](QPainter &p) {
        QPainterPath path;
        path.addEllipse(QPointF(100, 100), 60.5, 60.5);
        p.fillPath(path, QColor(0, 128, 0));
    });
    QTest::newRow("fill with a hole") << Draw([](NanoPainter &p) {
        p.beginPath(QStringLiteral("fill"));
        // The fractional edges cut through pixels, so anti-aliasing has to work on the straight
        // sides too.
        p.rect(30.5, 30.5, 140, 140);
        p.rect(70.25, 70.25, 60, 60);
        p.markHole();
        p.setFillPaint(NanoPaint(Qt::black));
        p.fill();
    }) << Reference([](QPainter &p) {
        QPainterPath path;
        // The reference gets its hole from the odd-even rule: a point in the inner rectangle lies
        // inside two outlines and stays empty.
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(QRectF(30.5, 30.5, 140, 140));
        path.addRect(QRectF(70.25, 70.25, 60, 60));
        p.fillPath(path, Qt::black);
    });
    QTest::newRow("concave star fill") << Draw([](NanoPainter &p) {
        p.beginPath(QStringLiteral("fill"));
        p.addPath(star());
        p.setFillPaint(NanoPaint(Qt::magenta));
        p.fill();
    }) << Reference([](QPainter &p) { p.fillPath(star(), Qt::magenta); });
    QTest::newRow("stroke: flat caps, miter joins") << nanoStroke(polyline(), 12, Qt::FlatCap,
        Qt::MiterJoin) << qtStroke(polyline(), 12, Qt::FlatCap, Qt::MiterJoin);
    QTest::newRow("stroke: square caps, bevel joins") << nanoStroke(polyline(), 12, Qt::SquareCap,
        Qt::BevelJoin) << qtStroke(polyline(), 12, Qt::SquareCap, Qt::BevelJoin);
    QTest::newRow("stroke: round caps, round joins") << nanoStroke(polyline(), 12, Qt::RoundCap,
        Qt::RoundJoin) << qtStroke(polyline(), 12, Qt::RoundCap, Qt::RoundJoin);
    QPainterPath line;
    // At width 6 the line covers y from 97.5 to 103.5, which leaves the outer pixel rows half
    // covered.
    line.moveTo(20, 100.5);
    line.lineTo(180, 100.5);
    // QPen measures dashes in pen widths, so {2, 1} at width 6 means 12 pixels on and 6 off. The
    // row passes only if NanoPainter uses the same unit.
    QTest::newRow("dashed stroke {2, 1}") << nanoStroke(line, 6, Qt::FlatCap, Qt::MiterJoin, {2, 1})
                                          << qtStroke(line, 6, Qt::FlatCap, Qt::MiterJoin, {2, 1});
    QTest::newRow("thin stroke") << nanoStroke(polyline(), 1.5, Qt::FlatCap, Qt::BevelJoin)
                                 << qtStroke(polyline(), 1.5, Qt::FlatCap, Qt::BevelJoin);
}

// Two checks complement each other: pixels outside the outline band must match within 4, and the
// total coverage must match within 2 %, which catches a shape too fat or too thin inside the band
// that the first check skips.
void TestNanoPainterRender::pixels()
{
    QFETCH(Draw, draw);
    QFETCH(Reference, reference);

    PaintWindow w(Size, Size);
    QVERIFY(w.exposed);
    w.item->draw = draw;
    const QImage actual = w.render().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(actual.size(), QSize(Size, Size));

    QImage expected(Size, Size, QImage::Format_RGB32);
    expected.fill(Qt::white);
    {
        // The inner scope ends the painter before the image is read.
        QPainter p(&expected);
        p.setRenderHint(QPainter::Antialiasing);
        reference(p);
    }

    const QImage band = outlineBand(expected);
    int worst = 0;
    QPoint worstAt;
    for (int y = 0; y < Size; y++) {
        for (int x = 0; x < Size; x++) {
            if (qGray(band.pixel(x, y)))
                continue;
            const int d = channelDifference(actual.pixel(x, y), expected.pixel(x, y));
            if (d > worst) {
                worst = d;
                worstAt = QPoint(x, y);
            }
        }
    }
    const double a = coverage(actual);
    const double e = coverage(expected);
    // Worked out ahead of the checks because QVERIFY2 leaves the function on failure, and the
    // images must be saved by then. For the red rounded rectangle the coverage is about 24513, so
    // some 490 may be missing or extra.
    const bool ok = worst <= 4 && std::fabs(a - e) <= e * 0.02;
    if (!ok)
        saveFailure(QString::fromLatin1(QTest::currentDataTag()), actual, expected);
    QVERIFY2(worst <= 4,
        qPrintable(QStringLiteral("difference %1 at (%2, %3)")
                       .arg(worst)
                       .arg(worstAt.x())
                       .arg(worstAt.y())));
    QVERIFY2(std::fabs(a - e) <= e * 0.02,
        qPrintable(QStringLiteral("coverage %1, expected %2").arg(a).arg(e)));
}

void TestNanoPainterRender::gradient()
{
    PaintWindow w(Size, Size);
    QVERIFY(w.exposed);
    w.item->draw = [](NanoPainter &p) {
        p.beginPath(QStringLiteral("gradient"));
        p.rect(20, 20, 160, 160);
        p.setFillPaint(
            NanoPaint::linearGradient(Qt::red, Qt::blue, QPointF(20, 100), QPointF(180, 100)));
        p.fill();
    };
    const QImage frame = w.render().convertToFormat(QImage::Format_RGB32);
    auto near = [](QRgb actual, QColor expected) {
        return channelDifference(actual, expected.rgb()) <= 6;
    };
    // The centre of pixel 21 lies 1.5 of 160 along the gradient, about 2.4 colour steps from pure
    // red, well within the tolerance of 6. Pixel 178 mirrors this at the blue end.
    QVERIFY2(near(frame.pixel(21, 100), QColor(Qt::red)),
        qPrintable(QColor(frame.pixel(21, 100)).name()));
    QVERIFY2(near(frame.pixel(178, 100), QColor(Qt::blue)),
        qPrintable(QColor(frame.pixel(178, 100)).name()));
    // Halfway between the ends, and off the line through the gradient's points, so it also shows
    // that the colour does not change across the gradient.
    QVERIFY2(near(frame.pixel(100, 60), QColor(128, 0, 128)),
        qPrintable(QColor(frame.pixel(100, 60)).name()));
    QVERIFY(near(frame.pixel(5, 5), QColor(Qt::white)));
}

// An image paint without an image draws with the window's transparent fallback texture.
static Draw imagelessPaint()
{
    return [](NanoPainter &p) {
        p.beginPath(QStringLiteral("image"));
        p.rect(10, 10, 80, 80);
        p.setFillPaint(NanoPaint::imagePattern(QImage(), QRectF(0, 0, 10, 10)));
        p.fill();
        // The dot proves that the frame was drawn at all; a white spot where the image should be
        // would look the same in an empty frame.
        p.beginPath(QStringLiteral("dot"));
        p.circle(150, 150, 30);
        p.setFillPaint(NanoPaint(Qt::red));
        p.fill();
    };
}

// Takes the scene graph away from a window and brings it back: the fallback texture must go with
// the old scene graph and be made again for the new one, not be reused.
void TestNanoPainterRender::fallbackAfterInvalidation()
{
    PaintWindow w(Size, Size);
    QVERIFY(w.exposed);
    w.item->draw = imagelessPaint();
    QImage frame = w.render();
    QVERIFY(NanoMaterial::hasFallbackTexture(&w.window));
    QCOMPARE(frame.pixelColor(50, 50), QColor(Qt::white)); // transparent: nothing visible
    QCOMPARE(frame.pixelColor(150, 150), QColor(Qt::red));

    QSignalSpy invalidated(&w.window, &QQuickWindow::sceneGraphInvalidated);
    // Both settings must be off, or hiding the window and releasing its resources could leave the
    // scene graph alive and the signal would not come.
    w.window.setPersistentSceneGraph(false);
    w.window.setPersistentGraphics(false);
    w.window.hide();
    w.window.releaseResources();
    QTRY_COMPARE(invalidated.count(), 1);
    QVERIFY(!NanoMaterial::hasFallbackTexture(&w.window));

    // Back to a persistent scene graph, so no late release of the hidden window interferes.
    w.window.setPersistentSceneGraph(true);
    w.window.setPersistentGraphics(true);
    w.window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w.window, 30000));
    // The render loop takes the window back on its own time: grab until a frame comes.
    QTRY_VERIFY_WITH_TIMEOUT((frame = w.render()).pixelColor(150, 150) == QColor(Qt::red)
            && NanoMaterial::hasFallbackTexture(&w.window),
        30000);
    // The frame is the one the retry loop accepted, since its condition assigns each grab to the
    // variable.
    QCOMPARE(frame.pixelColor(50, 50), QColor(Qt::white));
}

// Both windows stay alive and draw in turn, so a fallback texture shared between them, or dropped
// by one for the other, would show up within the five rounds.
void TestNanoPainterRender::twoWindows()
{
    PaintWindow a(Size, Size);
    PaintWindow b(Size, Size);
    QVERIFY(a.exposed && b.exposed);
    a.item->draw = imagelessPaint();
    b.item->draw = imagelessPaint();
    for (int i = 0; i < 5; i++) {
        // Asks for a repaint in each round, so that later rounds do not merely show the first
        // drawing again.
        a.item->update();
        b.item->update();
        const QImage fa = a.render();
        const QImage fb = b.render();
        QCOMPARE(fa.pixelColor(150, 150), QColor(Qt::red));
        QCOMPARE(fb.pixelColor(150, 150), QColor(Qt::red));
        QCOMPARE(fa.pixelColor(50, 50), QColor(Qt::white));
    }
    QVERIFY(NanoMaterial::hasFallbackTexture(&a.window));
    QVERIFY(NanoMaterial::hasFallbackTexture(&b.window));
}

// Windows need a GUI application object, which this macro creates.
QTEST_MAIN(TestNanoPainterRender)
#include "tst_nanopainter_render.moc"
