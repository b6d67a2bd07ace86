/*
 * Checks, without opening a window, how a paint becomes the uniform block and how a composite
 * operation becomes blend state. The paint tests pass NanoPaint::record() to
 * NanoMaterial::paintUniforms() together with a base block, which shows what the call writes and
 * what it keeps. The blend tests hand a material and a pipeline state made by hand to the shader
 * and read the factors back. The rest covers equality and moving of paints and the order that
 * compare() gives materials.
 */
#include "nanomaterial.h"
#include "nanomaterialshader.h"
#include "nanopaint.h"
#include "nanoshape.h"

#include <QTest>

using Factor = QSGMaterialShader::GraphicsPipelineState::BlendFactor;
Q_DECLARE_METATYPE(NanoPaint)

static const NanoPaintUniforms &blank()
{
    static const NanoPaintUniforms u{};
    return u;
}

class TestNanoPaint : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void uniforms_data();
    void uniforms();
    void gradientMatrixIsTheInverse();
    void imagePatternWithEmptyRect();
    void uniformsKeepStrokeFields();
    void equality();
    void blendFactors_data();
    void blendFactors();
    void pipelineStateChange();
    void compare();
};

void TestNanoPaint::uniforms_data()
{
    QTest::addColumn<NanoPaint>("paint");
    QTest::addColumn<int>("type");
    QTest::addColumn<QList<float>>("inner");
    QTest::addColumn<QList<float>>("outer");

    QTest::newRow("solid red") << NanoPaint(Qt::red) << 0 << QList<float>{1, 0, 0, 1}
                               << QList<float>{1, 0, 0, 1};
    QTest::newRow("half transparent red: premultiplied")
        << NanoPaint(QColor::fromRgbF(1, 0, 0, 0.5)) << 0 << QList<float>{0.5f, 0, 0, 0.5f}
        << QList<float>{0.5f, 0, 0, 0.5f};
    QTest::newRow("default: transparent")
        << NanoPaint() << 0 << QList<float>{0, 0, 0, 0} << QList<float>{0, 0, 0, 0};
    // Without a change of colour between its ends the gradient is reduced to type 0, like a plain
    // colour, so inner and outer agree.
    QTest::newRow("gradient between equal colours: a colour")
        << NanoPaint::linearGradient(Qt::blue, Qt::blue, QPointF(0, 0), QPointF(10, 0)) << 0
        << QList<float>{0, 0, 1, 1} << QList<float>{0, 0, 1, 1};
    QTest::newRow("linear gradient")
        << NanoPaint::linearGradient(Qt::red, Qt::blue, QPointF(0, 0), QPointF(10, 0)) << 1
        << QList<float>{1, 0, 0, 1} << QList<float>{0, 0, 1, 1};
    QTest::newRow("radial gradient")
        << NanoPaint::radialGradient(Qt::white, Qt::transparent, QPointF(5, 5), 1, 4) << 1
        << QList<float>{1, 1, 1, 1} << QList<float>{0, 0, 0, 0};
    QImage image(8, 8, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::green);
    // The colours of an image paint are a tint, not its pixels: white times alpha 0.5 gives 0.5 in
    // the four channels, and the green fill does not show.
    QTest::newRow("image") << NanoPaint::imagePattern(image, QRectF(0, 0, 8, 8), 0, 0.5) << 2
                           << QList<float>{0.5f, 0.5f, 0.5f, 0.5f}
                           << QList<float>{0.5f, 0.5f, 0.5f, 0.5f};
}

void TestNanoPaint::uniforms()
{
    QFETCH(NanoPaint, paint);
    QFETCH(int, type);
    QFETCH(QList<float>, inner);
    QFETCH(QList<float>, outer);
    const NanoPaintUniforms u = NanoMaterial::paintUniforms(blank(), paint.record());
    QCOMPARE(u.type, type);
    // An exact comparison would fail for the half transparent row: 0.5 is stored as 32768/65535,
    // about 0.500008.
    for (int i = 0; i < 4; i++) {
        // QColor keeps 16 bits a channel
        QVERIFY2(std::fabs(u.innerColor[i] - inner[i]) < 1e-4f, qPrintable(QString::number(i)));
        QVERIFY2(std::fabs(u.outerColor[i] - outer[i]) < 1e-4f, qPrintable(QString::number(i)));
    }
    QCOMPARE(u.paintMatrix[10], 1.f); // the third column is (e', f', 1)
}

// The record's transform leads out of paint space, the uploaded matrix back into it. Points sent
// through one and then the other must return to where they began, which proves the inverse without
// spelling out its numbers.
void TestNanoPaint::gradientMatrixIsTheInverse()
{
    const NanoPaint paint
        = NanoPaint::linearGradient(Qt::red, Qt::blue, QPointF(10, 20), QPointF(40, 60));
    const NanoPaintUniforms u = NanoMaterial::paintUniforms(blank(), paint.record());
    const float *m = u.paintMatrix;
    // Map a point through the paint transform and back through the uploaded matrix.
    const float *x = paint.record().xform;
    for (const QPointF p : {QPointF(0, 0), QPointF(3, -7), QPointF(100, 50)}) {
        // The record packs six floats (a, b, c, d, e, f), so x' = a x + c y + e. The uploaded
        // matrix pads its columns to four floats, which puts the matching terms at 0, 4 and 8.
        const float px = x[0] * float(p.x()) + x[2] * float(p.y()) + x[4];
        const float py = x[1] * float(p.x()) + x[3] * float(p.y()) + x[5];
        const float bx = m[0] * px + m[4] * py + m[8];
        const float by = m[1] * px + m[5] * py + m[9];
        QVERIFY(std::fabs(bx - float(p.x())) < 0.05f);
        QVERIFY(std::fabs(by - float(p.y())) < 0.05f);
    }
    // From (10, 20) to (40, 60) is sqrt(900 + 1600) = 50, the feather; half of it, 25, is added to
    // the 1e5 of the extent.
    QCOMPARE(u.feather, 50.f);
    QCOMPARE(u.extent[1], 1e5f + 25.f);
}

void TestNanoPaint::imagePatternWithEmptyRect()
{
    QImage image(30, 20, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::red);
    // A null rectangle, a zero width and a negative height count as empty: the image's own 30 x 20
    // is used at the origin, and the rectangle's 5, 5 is dropped with its size.
    for (const QRectF &rect : {QRectF(), QRectF(5, 5, 0, 10), QRectF(5, 5, 10, -1)}) {
        const NanoPaint paint = NanoPaint::imagePattern(image, rect);
        QCOMPARE(paint.record().extent[0], 30.f);
        QCOMPARE(paint.record().extent[1], 20.f);
        QCOMPARE(paint.record().xform[4], 0.f);
        QCOMPARE(paint.record().xform[5], 0.f);
        QCOMPARE(paint.record().image, 1);
        QCOMPARE(paint.image(), image);
    }
    const NanoPaint placed = NanoPaint::imagePattern(image, QRectF(5, 6, 7, 8), 90);
    QCOMPARE(placed.record().extent[0], 7.f);
    QCOMPARE(placed.record().xform[4], 5.f);
    QVERIFY(std::fabs(placed.record().xform[1] - 1.f) < 1e-6f); // rotated a quarter turn
}

void TestNanoPaint::uniformsKeepStrokeFields()
{
    NanoPaintUniforms base{};
    base.strokeMultiply = 3;
    base.strokeThreshold = -1;
    base.edgeAA = 1;
    base.radius = 7;
    base.feather = 9;
    QImage image(2, 2, QImage::Format_RGBA8888_Premultiplied);
    const NanoPaintUniforms forImage
        = NanoMaterial::paintUniforms(base, NanoPaint::imagePattern(image, QRectF()).record());
    QCOMPARE(forImage.strokeMultiply, 3.f);
    QCOMPARE(forImage.strokeThreshold, -1.f);
    QCOMPARE(forImage.edgeAA, 1);
    QCOMPARE(forImage.radius, 7.f); // an image keeps what the block held
    QCOMPARE(forImage.feather, 9.f);
    // A colour does write radius and feather, 0 and 1 in place of the base's 7 and 9, but it too
    // keeps the stroke multiplier.
    const NanoPaintUniforms forColor
        = NanoMaterial::paintUniforms(base, NanoPaint(Qt::red).record());
    QCOMPARE(forColor.radius, 0.f);
    QCOMPARE(forColor.feather, 1.f);
    QCOMPARE(forColor.strokeMultiply, 3.f);
}

void TestNanoPaint::equality()
{
    const QColor c(10, 20, 30, 40);
    const NanoPaint a(c);
    const NanoPaint b(c);
    QVERIFY(a == b);
    NanoPaint copy(a);
    QVERIFY(copy == a);
    QVERIFY(a == a);
    QVERIFY(NanoPaint(Qt::red) == NanoPaint(QColor(Qt::red)));
    QVERIFY(!(NanoPaint(Qt::red) == NanoPaint(Qt::blue)));
    // Equality goes by how a paint is described, not by what it draws: a gradient between equal
    // colours ends up with the uniforms of a colour, yet differs from that colour.
    QVERIFY(!(NanoPaint(Qt::red)
        == NanoPaint::linearGradient(Qt::red, Qt::red, QPointF(0, 0), QPointF(1, 0))));

    QImage i1(2, 2, QImage::Format_RGBA8888_Premultiplied);
    i1.fill(Qt::red);
    QImage i2 = i1.copy();
    i2.setPixelColor(0, 0, Qt::blue);
    // copy() has a pixel buffer of its own, so equality must look at the pixels rather than at
    // shared data. One differing pixel, as in i2, is enough to tell two paints apart.
    QVERIFY(NanoPaint::imagePattern(i1, QRectF()) == NanoPaint::imagePattern(i1.copy(), QRectF()));
    QVERIFY(!(NanoPaint::imagePattern(i1, QRectF()) == NanoPaint::imagePattern(i2, QRectF())));

    NanoPaint moved(std::move(copy));
    QVERIFY(moved == a);
    QCOMPARE(copy.record().innerColor.a, 0.f); // the source reads as transparent
    copy = a;
    QVERIFY(copy == a);
    NanoPaint other(Qt::blue);
    other.swap(copy);
    QVERIFY(other == a);
    QVERIFY(copy == NanoPaint(Qt::blue));
}

void TestNanoPaint::blendFactors_data()
{
    QTest::addColumn<int>("op");
    QTest::addColumn<Factor>("src");
    QTest::addColumn<Factor>("dst");

    // The source factor is One, not the source alpha, because the colours are premultiplied
    // already; multiplying again would darken half transparent edges.
    QTest::newRow("0 source-over") << 0 << Factor::One << Factor::OneMinusSrcAlpha;
    QTest::newRow("1 source-in") << 1 << Factor::DstAlpha << Factor::Zero;
    QTest::newRow("2 source-out") << 2 << Factor::OneMinusDstAlpha << Factor::Zero;
    QTest::newRow("3 atop") << 3 << Factor::DstAlpha << Factor::OneMinusSrcAlpha;
    QTest::newRow("4 destination-over") << 4 << Factor::OneMinusDstAlpha << Factor::One;
    QTest::newRow("5 destination-in") << 5 << Factor::Zero << Factor::SrcAlpha;
    QTest::newRow("6 destination-out") << 6 << Factor::Zero << Factor::OneMinusSrcAlpha;
    QTest::newRow("7 destination-atop") << 7 << Factor::OneMinusDstAlpha << Factor::SrcAlpha;
    QTest::newRow("8 lighter") << 8 << Factor::One << Factor::One;
    QTest::newRow("9 copy") << 9 << Factor::One << Factor::Zero;
    QTest::newRow("10 xor") << 10 << Factor::OneMinusDstAlpha << Factor::OneMinusSrcAlpha;
    // Numbers beyond either end of 0 to 10 fall back to source-over.
    QTest::newRow("42: source-over") << 42 << Factor::One << Factor::OneMinusSrcAlpha;
    QTest::newRow("-1: source-over") << -1 << Factor::One << Factor::OneMinusSrcAlpha;
}

void TestNanoPaint::blendFactors()
{
    QFETCH(int, op);
    QFETCH(Factor, src);
    QFETCH(Factor, dst);
    NanoMaterial material;
    material.setCompositeOperation(op);
    NanoMaterialShader shader;
    QSGMaterialShader::GraphicsPipelineState ps{};
    ps.blendEnable = false;
    QSGMaterialShader::RenderState state{}; // the blend state reads nothing of it
    QVERIFY(shader.updateGraphicsPipelineState(state, &ps, &material, nullptr));
    QVERIFY(ps.blendEnable);
    QCOMPARE(ps.srcColor, src);
    QCOMPARE(ps.dstColor, dst);
}

// The return value tells whether the state had to change. The calls share one ps, so their order
// matters: each starts from what the one before left.
void TestNanoPaint::pipelineStateChange()
{
    NanoMaterial copy;
    copy.setCompositeOperation(9);
    NanoMaterialShader shader;
    QSGMaterialShader::GraphicsPipelineState ps{};
    QSGMaterialShader::RenderState state{};
    QVERIFY(shader.updateGraphicsPipelineState(state, &ps, &copy, nullptr));
    QVERIFY(!shader.updateGraphicsPipelineState(state, &ps, &copy, nullptr)); // same factors
    // Blending switched off counts as a change by itself, although the two factors still match.
    ps.blendEnable = false;
    QVERIFY(shader.updateGraphicsPipelineState(state, &ps, &copy, nullptr));
    NanoMaterial over;
    QVERIFY(shader.updateGraphicsPipelineState(state, &ps, &over, &copy));
    QCOMPARE(ps.dstColor, Factor::OneMinusSrcAlpha);
}

void TestNanoPaint::compare()
{
    NanoMaterial a;
    NanoMaterial b;
    QCOMPARE(a.compare(nullptr), 1);
    QCOMPARE(a.compare(&a), 0);
    // Same operation, same (null) texture: by address, and never equal.
    const int ab = a.compare(&b);
    // The two directions must give opposite signs, otherwise sorting materials by this function
    // would have no consistent order.
    QVERIFY(ab != 0);
    QCOMPARE(b.compare(&a), -ab);
    QCOMPARE(ab, &a < &b ? -1 : 1);
    // The operation is compared before the address, so the results are now fixed at -1 and 1
    // wherever a and b lie in memory.
    b.setCompositeOperation(3);
    QCOMPARE(a.compare(&b), -1);
    QCOMPARE(b.compare(&a), 1);
    QCOMPARE(a.type(), b.type());
    QVERIFY(a.flags() & QSGMaterial::Blending);
}

QTEST_MAIN(TestNanoPaint)
#include "tst_nanopaint.moc"
