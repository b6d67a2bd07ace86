/*
 * Checks the text form of partition layouts and the SVG pictures drawn from them, with no window
 * shown. The string tests convert cells to text and back, and feed irregular text to the reader.
 * The picture test imports a custom layout, has the view write an SVG into a temporary folder, and
 * reads that file back as a flat list of shapes. These are compared by drawing order, bounds,
 * colour and line width, so a change of order in the drawing code fails the test even if the
 * picture looks the same.
 */
#include "lvpartitionview.h"

#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

using Type = LvPartitionView::PartitionType;
using Snapshot = LvPartitionView::SnapshotType;

// One drawn shape of a picture, with the fill and stroke of the group it is in.
struct Shape
{
    QString kind; // "rect" or "ellipse" (a circle too)
    QRectF bounds;
    QColor fill; // invalid: none
    QColor stroke; // invalid: none
    double strokeWidth = 0;
};

// Reads the colour called name from a group and folds the separate name-opacity attribute into its
// alpha: fill="#000000" with fill-opacity="0.5" gives black at alpha 0.5. A missing attribute and
// "none" both give an invalid colour, which the checks take as nothing painted.
QColor paint(const QXmlStreamAttributes &group, const QString &name)
{
    const QString value = group.value(name).toString();
    if (value.isEmpty() || value == u"none")
        return QColor();
    QColor color = QColor::fromString(value);
    const QString opacity = group.value(name + QLatin1String("-opacity")).toString();
    if (!opacity.isEmpty())
        color.setAlphaF(opacity.toFloat());
    return color;
}

// The shapes of an SVG file in drawing order, and its view box.
bool readPicture(const QString &path, QList<Shape> &shapes, QRectF &viewBox)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QXmlStreamReader xml(&file);
    // The attributes of the g elements open at this point, outermost first. A start tag pushes and
    // an end tag pops, so a shape sees just the groups around it. The pop cannot meet an empty
    // list, because the reader reports a stray end tag as an error, not as an end element.
    QList<QXmlStreamAttributes> groups;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isEndElement() && xml.name() == u"g") {
            groups.removeLast();
            continue;
        }
        if (!xml.isStartElement())
            continue;
        const QXmlStreamAttributes attributes = xml.attributes();
        // A missing attribute reads as 0, as SVG itself does for x, y, cx and cy.
        const auto number = [&attributes](const char *name) {
            return attributes.value(QLatin1String(name)).toDouble();
        };
        if (xml.name() == u"svg") {
            // The four numbers must be separated by single spaces. With any other number of parts
            // viewBox keeps the caller's value, which in picture() is a null rectangle and fails
            // the comparison there.
            const QStringList box
                = attributes.value(QLatin1String("viewBox")).toString().split(u' ');
            if (box.size() == 4)
                viewBox = QRectF(
                    box[0].toDouble(), box[1].toDouble(), box[2].toDouble(), box[3].toDouble());
        } else if (xml.name() == u"g") {
            groups.append(attributes);
        } else if (xml.name() == u"rect" || xml.name() == u"ellipse" || xml.name() == u"circle") {
            Shape shape;
            shape.kind = xml.name() == u"rect" ? u"rect"_qs : u"ellipse"_qs;
            const bool circle = xml.name() == u"circle";
            // A circle is stored as an ellipse with equal radii, and both become a bounding box:
            // cx 20, cy 20, r 20 gives (0, 0, 40, 40).
            const double rx = circle ? number("r") : number("rx");
            const double ry = circle ? number("r") : number("ry");
            if (shape.kind == u"rect")
                shape.bounds = QRectF(number("x"), number("y"), number("width"), number("height"));
            else
                shape.bounds = QRectF(number("cx") - rx, number("cy") - ry, 2 * rx, 2 * ry);
            // The innermost group that says it.
            for (qsizetype i = groups.size() - 1; i >= 0; --i) {
                const QXmlStreamAttributes &group = groups.at(i);
                if (!shape.fill.isValid() && group.hasAttribute(QLatin1String("fill")))
                    shape.fill = paint(group, u"fill"_qs);
                if (!shape.stroke.isValid() && group.hasAttribute(QLatin1String("stroke"))) {
                    // The width comes from the same group as the stroke colour, so the two belong
                    // together. Paint attributes on the shape element itself are not read.
                    shape.stroke = paint(group, u"stroke"_qs);
                    shape.strokeWidth = group.value(QLatin1String("stroke-width")).toDouble();
                }
            }
            shapes.append(shape);
        }
    }
    // Broken or cut-off XML also ends the loop, so the error is asked for here; shapes may already
    // hold what was read before it.
    return !xml.hasError();
}

} // namespace

// The custom layout strings and the pictures of a layout, read back from the SVG files.
class TestLvPartitionViewPictures : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void toStrings_data();
    void toStrings();
    void fromStrings_data();
    void fromStrings();
    void importOnlyCustom();
    void picture_data();
    void picture();
};

void TestLvPartitionViewPictures::toStrings_data()
{
    QTest::addColumn<QList<QRectF>>("cells");
    QTest::addColumn<QStringList>("strings");
    QTest::newRow("halves") << QList<QRectF>{{0, 0, 0.5, 1}, {0.5, 0, 0.5, 1}}
                            << QStringList{u"0,0,0.5,1"_qs, u"0.5,0,0.5,1"_qs};
    // 16 digits are the fewest that read back to these same doubles, so the row fails if the
    // numbers are written with a lower fixed precision or with needless digits.
    QTest::newRow("one third, shortest exact") << QList<QRectF>{
        {1.0 / 3, 0, 2.0 / 3, 1}} << QStringList{u"0.3333333333333333,0,0.6666666666666666,1"_qs};
    QTest::newRow("none") << QList<QRectF>() << QStringList();
}

void TestLvPartitionViewPictures::toStrings()
{
    QFETCH(QList<QRectF>, cells);
    QFETCH(QStringList, strings);
    QCOMPARE(LvPartitionView::fractionsToStringList(cells), strings);
    // Read back to the same doubles.
    const QList<QRectF> back = LvPartitionView::stringListToFractions(strings);
    // The sizes must agree before the loop uses the same index in both lists.
    QCOMPARE(back.size(), cells.size());
    for (qsizetype i = 0; i < cells.size(); ++i) {
        // Compared with == because QCOMPARE is fuzzy for doubles and would let a lost last digit
        // pass.
        QVERIFY(back.at(i).x() == cells.at(i).x());
        QVERIFY(back.at(i).width() == cells.at(i).width());
    }
}

void TestLvPartitionViewPictures::fromStrings_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("cell");
    QTest::newRow("two numbers padded with zeros") << u"0.5,0.25"_qs << QRectF(0.5, 0.25, 0, 0);
    QTest::newRow("a fifth number ignored") << u"0,0,1,1,9"_qs << QRectF(0, 0, 1, 1);
    QTest::newRow("text and empty parts read as zeros") << u"a,,b"_qs << QRectF(0, 0, 0, 0);
    QTest::newRow("empty text") << QString() << QRectF(0, 0, 0, 0);
}

// Each row passes a list of one string and expects exactly one cell back: malformed text still
// yields a cell and is not dropped, which keeps cell indexes in step with the strings.
void TestLvPartitionViewPictures::fromStrings()
{
    QFETCH(QString, text);
    QFETCH(QRectF, cell);
    QCOMPARE(LvPartitionView::stringListToFractions({text}), (QList<QRectF>{cell}));
}

void TestLvPartitionViewPictures::importOnlyCustom()
{
    LvPartitionView view(nullptr);
    const QList<Type> before = view.availableTypes();
    QCOMPARE(before.size(), 11);
    // A built-in type must keep its own layout when cells are imported for it. The last check also
    // depends on this import having added nothing to the available types.
    view.importCustomPartitions(LvPartitionView::PartitionTypeHorizontal_1_1, {u"0,0,1,1"_qs});
    QCOMPARE(view.layout(LvPartitionView::PartitionTypeHorizontal_1_1),
        LvPartitionView::builtInLayout(LvPartitionView::PartitionTypeHorizontal_1_1));
    view.importCustomPartitions(LvPartitionView::PartitionTypeCustom_2, {u"0,0,1,1"_qs});
    QCOMPARE(view.layout(LvPartitionView::PartitionTypeCustom_2), (QList<QRectF>{{0, 0, 1, 1}}));
    // The newly filled custom type comes after the types that were there before, whose order stays
    // the same.
    QCOMPARE(view.availableTypes(), before + (QList<Type>{LvPartitionView::PartitionTypeCustom_2}));
}

void TestLvPartitionViewPictures::picture_data()
{
    QTest::addColumn<int>("snapshot");
    QTest::addColumn<QSize>("canvas");
    QTest::addColumn<QRectF>("frame");
    QTest::addColumn<QColor>("circle"); // invalid: none
    QTest::addColumn<QColor>("line");

    // Must equal the theme colour that picture() sets on its view, since the large picture is
    // expected to draw its lines in it.
    const QColor theme(30, 140, 90);
    // The frame is centred on the canvas: 28x20 in 48x48 starts at (10, 14), and 24x18 in 40x40
    // starts at (8, 11).
    QTest::newRow("large") << int(LvPartitionView::SnapshotTypeLarge) << QSize(48, 48)
                           << QRectF(10, 14, 28, 20) << QColor() << theme;
    QTest::newRow("normal") << int(LvPartitionView::SnapshotTypeNormal) << QSize(40, 40)
                            << QRectF(8, 11, 24, 18) << QColor::fromRgba64(0, 0, 0, 0x1a1a)
                            << QColor::fromRgba64(0, 0, 0, 0x8080);
    QTest::newRow("hovered") << int(LvPartitionView::SnapshotTypeHovered) << QSize(40, 40)
                             << QRectF(8, 11, 24, 18) << QColor::fromRgba64(0, 0, 0, 0x1a1a)
                             << QColor(Qt::black);
    QTest::newRow("active") << int(LvPartitionView::SnapshotTypeActive) << QSize(40, 40)
                            << QRectF(8, 11, 24, 18) << QColor() << QColor(Qt::white);
}

void TestLvPartitionViewPictures::picture()
{
    QFETCH(int, snapshot);
    QFETCH(QSize, canvas);
    QFETCH(QRectF, frame);
    QFETCH(QColor, circle);
    QFETCH(QColor, line);

    LvPartitionView view(nullptr);
    view.setThemeColor(QColor(30, 140, 90));
    view.importCustomPartitions(
        LvPartitionView::PartitionTypeCustom_1, {u"0,0,0.5,1"_qs, u"0.5,0,0.5,1"_qs});
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    const QString path = folder.filePath(u"picture.svg"_qs);
    // The file is opened again right after this call, so it has to be completely written when
    // generateSvg returns.
    view.generateSvg(path, LvPartitionView::PartitionTypeCustom_1, Snapshot(snapshot));

    QList<Shape> shapes;
    QRectF viewBox;
    QVERIFY(readPicture(path, shapes, viewBox));
    QCOMPARE(viewBox, QRectF(QPointF(0, 0), QSizeF(canvas)));
    // Index of the first shape not yet checked: 1 after a background circle, 0 without one, so the
    // rectangle checks below serve both cases.
    qsizetype next = 0;
    // The colour compared with the alpha the file can hold.
    const auto near = [](const QColor &a, const QColor &b) {
        // Alpha is written to the file as a decimal and may be rounded: 0x1a1a is about 0.102, and
        // 0.1 read back still matches.
        return a.red() == b.red() && a.green() == b.green() && a.blue() == b.blue()
            && std::abs(a.alphaF() - b.alphaF()) < 0.01;
    };
    if (circle.isValid()) {
        QVERIFY(shapes.size() > next);
        QCOMPARE(shapes.at(next).kind, u"ellipse"_qs);
        const QRectF square(
            QPointF(canvas.width() / 2 - 20, canvas.height() / 2 - 20), QSizeF(40, 40));
        QCOMPARE(shapes.at(next).bounds, square);
        QVERIFY(near(shapes.at(next).fill, circle));
        QVERIFY(!shapes.at(next).stroke.isValid() || shapes.at(next).stroke.alpha() == 0);
        ++next;
    }
    // The frame comes first, then the two halves of the imported layout scaled into it. For the
    // 24x18 frame at (8, 11) the cells are (8, 11, 12, 18) and (20, 11, 12, 18).
    const QList<QRectF> rects{frame,
        QRectF(frame.x(), frame.y(), frame.width() / 2, frame.height()),
        QRectF(frame.x() + frame.width() / 2, frame.y(), frame.width() / 2, frame.height())};
    const QList<double> widths{2, 0.75, 0.75};
    // Rejects extra shapes as well as missing ones, and makes the indexes in the loop valid.
    QCOMPARE(shapes.size(), next + rects.size());
    for (qsizetype i = 0; i < rects.size(); ++i) {
        const Shape &shape = shapes.at(next + i);
        QCOMPARE(shape.kind, u"rect"_qs);
        QCOMPARE(shape.bounds, rects.at(i));
        QVERIFY2(near(shape.stroke, line), qPrintable(shape.stroke.name(QColor::HexArgb)));
        QCOMPARE(shape.strokeWidth, widths.at(i));
        QVERIFY(!shape.fill.isValid() || shape.fill.alpha() == 0);
    }
}

int main(int argc, char *argv[])
{
    // Qt Quick's software renderer needs no OpenGL. The variable is set before a Quick window
    // exists, because the backend is chosen when the scene graph starts.
    qputenv("QT_QUICK_BACKEND", "software");
    QGuiApplication application(argc, argv);
    TestLvPartitionViewPictures test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_lvpartitionview_pictures.moc"
