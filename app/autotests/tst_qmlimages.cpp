// Every image the window shows: the widgets of both packages and their pages, the shared controls
// in each of their states, and each image a QML file of the program and the packages names
// outright. An image must load and draw something, must not be one of the stand-in drawings
// (a bare rounded square, a dot, a ring), and two features must not share one drawing.
#include "lvcontext.h"
#include "lvmonitormodel.h"
#include "lvpackage.h"
#include "qmlhosttesting.h"
#include "kxwidgettesting.h"

#include <QBitArray>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QQuickItem>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>

namespace {

constexpr int MaskSize = 32;

// Where an image URL of the QML lies: a resource path or a local file.
QString imagePath(const QUrl &url)
{
    if (url.scheme() == QLatin1String("qrc"))
        return u':' + url.path();
    return url.isLocalFile() ? url.toLocalFile() : QString();
}

QImage render(const QString &path, int size)
{
    QImageReader reader(path);
    reader.setScaledSize(QSize(size, size));
    return reader.read();
}

// Where the drawing has edges, over a white and over a black ground: a shape in another colour
// is the same drawing, a logo on the same disc is not.
QBitArray shape(const QImage &image)
{
    QBitArray bits(MaskSize * MaskSize);
    for (const QColor ground : {QColor(Qt::white), QColor(Qt::black)}) {
        QImage composed(MaskSize, MaskSize, QImage::Format_RGB32);
        composed.fill(ground);
        QPainter painter(&composed);
        painter.drawImage(QRect(0, 0, MaskSize, MaskSize), image);
        painter.end();
        const auto grey = [&composed](int x, int y) {
            return qGray(composed.pixel(qMin(x, MaskSize - 1), qMin(y, MaskSize - 1)));
        };
        for (int y = 0; y < MaskSize; ++y) {
            for (int x = 0; x < MaskSize; ++x) {
                const int step
                    = qAbs(grey(x + 1, y) - grey(x, y)) + qAbs(grey(x, y + 1) - grey(x, y));
                if (step > 24)
                    bits.setBit(y * MaskSize + x);
            }
        }
    }
    return bits;
}

bool drawsSomething(const QImage &image)
{
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            if (qAlpha(argb.pixel(x, y)) > 0)
                return true;
        }
    }
    return false;
}

// Two drawings are the same when nearly every edge of either is an edge of the other.
bool sameDrawing(const QBitArray &a, const QBitArray &b)
{
    const qsizetype both = (a & b).count(true);
    const qsizetype either = (a | b).count(true);
    return either > 0 && both * 100 >= either * 92;
}

// The image sets (LvImageSource) and shown images of an object tree, each state's image once.
void collectImages(QObject *root, QSet<QUrl> &urls, QSet<const QObject *> &seen)
{
    if (!root || seen.contains(root))
        return;
    seen.insert(root);
    static const char *const states[] = {"normal", "hovered", "pressed", "checked",
        "partiallyChecked", "disabled", "disabledChecked", "disabledPartiallyChecked"};
    // A state left unset in an image set is not shown by itself.
    if (root->metaObject()->indexOfProperty("disabledPartiallyChecked") >= 0) {
        for (const char *state : states) {
            const QUrl url = root->property(state).toUrl();
            if (!url.isEmpty())
                urls.insert(url);
        }
    }
    if (auto *item = qobject_cast<QQuickItem *>(root)) {
        // A shown image without a source draws nothing: kept as the empty URL.
        if (item->inherits("QQuickImage") && item->isVisible())
            urls.insert(item->property("source").toUrl());
        for (QQuickItem *child : item->childItems())
            collectImages(child, urls, seen);
    }
    // Image sets and the objects of properties (an LvImageSource, a button's background).
    for (QObject *child : root->children())
        collectImages(child, urls, seen);
    const QMetaObject *meta = root->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        // Not up the tree: the parent holds other objects' images.
        if (!(property.metaType().flags() & QMetaType::PointerToQObject)
            || qstrcmp(property.name(), "parent") == 0)
            continue;
        QObject *value = property.read(root).value<QObject *>();
        auto *item = qobject_cast<QQuickItem *>(value);
        auto *rootItem = qobject_cast<QQuickItem *>(root);
        const bool below = item && rootItem && rootItem->isAncestorOf(item);
        if (value
            && (value->metaObject()->indexOfProperty("disabledPartiallyChecked") >= 0 || below))
            collectImages(value, urls, seen);
    }
}

// The end icons of every slider across its range, enabled and disabled.
void collectSliderImages(QObject *root, QSet<QUrl> &urls)
{
    QList<QObject *> sliders;
    const QList<QObject *> all = root->findChildren<QObject *>();
    for (QObject *object : all) {
        if (object->metaObject()->indexOfProperty("leftIconSource") >= 0)
            sliders << object;
    }
    for (QObject *slider : std::as_const(sliders)) {
        const double from = slider->property("from").toDouble();
        const double to = slider->property("to").toDouble();
        for (bool enabled : {true, false}) {
            slider->setProperty("enabled", enabled);
            for (double share : {0.0, 0.1, 0.3, 0.5, 0.8, 1.0}) {
                slider->setProperty("value", from + share * (to - from));
                // A slider hides an end without an icon.
                for (const char *end : {"leftIconSource", "rightIconSource"}) {
                    const QUrl url = slider->property(end).toUrl();
                    if (!url.isEmpty())
                        urls.insert(url);
                }
            }
        }
    }
}

// A picture's file name without its state: "O_btn_LX_=hover.svg" and "O_btn_LX_=nor.svg" are
// one picture, as are "icon_bri_=High.svg" and "icon_bri_=High_dis.svg".
QString family(const QString &fileName)
{
    static const QRegularExpression state(
        QStringLiteral("(_=(nor|hover|active|disable|dis)|_dis|_disable|_normal|_hover)?\\.svg$"));
    return QString(fileName).remove(state);
}

} // namespace

class TestQmlImages : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();
    void namedImages_data();
    void namedImages();
    void widgetImages_data();
    void widgetImages();
    void controlImages_data();
    void controlImages();
    void featuresDrawnApart();

private:
    // Fails on an image that is empty, does not load, draws nothing or draws a stand-in; else
    // keeps its drawing under the owner.
    void checkImages(const QString &owner, const QSet<QUrl> &urls);
    // As above, and keeps the drawings as those of the feature.
    void checkFeatureImages(const QString &feature, const QSet<QUrl> &urls);

    QmlHost m_qml;
    QTemporaryDir m_env;
    QList<QBitArray> m_standIns;
    // feature -> file name -> drawing
    QMap<QString, QMap<QString, QBitArray>> m_features;
    QMap<QString, QBitArray> m_lastDrawings;
    QMap<QString, QImage> m_pictures;
};

void TestQmlImages::initTestCase()
{
    QVERIFY(m_qml.start(LV_APP_TEST_DATA "/monitors_unsupported_first.json", 3, [this] {
        return loadEnvironmentOptions(m_env.filePath(QStringLiteral("switches.env")),
            {{"using.hdr", "true"}, {"using.focus-assist", "true"}});
    }));
    LvContext::instance()->setWindow(m_qml.host());
    m_qml.engine()->addImportPath(QStringLiteral("qrc:///BasicPackage/qml"));
    QDirIterator standIns(QStringLiteral(LV_APP_TEST_DATA "/placeholder_images"));
    while (standIns.hasNext()) {
        const QImage image = render(standIns.next(), MaskSize);
        if (!image.isNull())
            m_standIns << shape(image);
    }
    QCOMPARE(m_standIns.size(), 3);
}

void TestQmlImages::init()
{
    m_qml.clearWarnings();
}

void TestQmlImages::cleanup()
{
    QVERIFY(m_qml.takeWarnings());
}

void TestQmlImages::cleanupTestCase()
{
    // A sheet of every drawing, for a look at them.
    const int cell = 48;
    const int columns = 12;
    const int rows = int((m_pictures.size() + columns - 1) / columns);
    QImage sheet(columns * cell, qMax(rows, 1) * cell, QImage::Format_ARGB32);
    sheet.fill(QColor(0x1a, 0xc5, 0xc3));
    QPainter painter(&sheet);
    int index = 0;
    for (const QImage &picture : std::as_const(m_pictures)) {
        painter.fillRect(
            QRect((index % columns) * cell + 2, (index / columns) * cell + 2, cell - 4, cell - 4),
            picture.text(QStringLiteral("light")).isEmpty() ? QColor(0xf2, 0xf2, 0xf2)
                                                            : QColor(0x1a, 0xc5, 0xc3));
        painter.drawImage((index % columns) * cell + 8, (index / columns) * cell + 8, picture);
        ++index;
    }
    painter.end();
    sheet.save(QStringLiteral(LV_SCREENSHOT_DIR "/qmlimages_sheet.png"));
    m_qml.stop();
}

void TestQmlImages::checkImages(const QString &owner, const QSet<QUrl> &urls)
{
    QVERIFY2(!urls.isEmpty(), qPrintable(owner + u": no image"));
    for (const QUrl &url : urls) {
        QVERIFY2(!url.isEmpty(), qPrintable(owner + u": an empty image source"));
        const QString path = imagePath(url);
        QVERIFY2(QFile::exists(path), qPrintable(owner + u": missing " + url.toString()));
        const QImage image = render(path, MaskSize);
        QVERIFY2(!image.isNull(), qPrintable(owner + u": does not load " + url.toString()));
        QVERIFY2(drawsSomething(image), qPrintable(owner + u": draws nothing " + url.toString()));
        const QBitArray drawing = shape(image);
        for (const QBitArray &standIn : std::as_const(m_standIns)) {
            QVERIFY2(!sameDrawing(drawing, standIn),
                qPrintable(owner + u": a stand-in drawing " + url.toString()));
        }
        const QString name = url.fileName();
        m_lastDrawings.insert(name, drawing);
        QImage picture = render(path, 32);
        // White drawings are shown on the theme colour.
        if (name.contains(QLatin1String("active")) || name.contains(QLatin1String("settings")))
            picture.setText(QStringLiteral("light"), QStringLiteral("1"));
        m_pictures.insert(name, picture);
    }
}

void TestQmlImages::checkFeatureImages(const QString &feature, const QSet<QUrl> &urls)
{
    m_lastDrawings.clear();
    checkImages(feature, urls);
    if (QTest::currentTestFailed())
        return;
    // The feature's own pictures; the shared controls look alike everywhere.
    for (auto drawing = m_lastDrawings.cbegin(); drawing != m_lastDrawings.cend(); ++drawing) {
        const bool own = std::any_of(urls.cbegin(), urls.cend(), [&drawing](const QUrl &url) {
            return url.fileName() == drawing.key() && url.path().contains(u"/images/packages/");
        });
        if (own)
            m_features[feature].insert(drawing.key(), drawing.value());
    }
}

void TestQmlImages::namedImages_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QUrl>("url");
    // An image named in full, or by its file name in a package's image folder.
    const QRegularExpression full(QStringLiteral("\"(qrc:/[^\"]+\\.(?:svg|png|ico))\""));
    const QRegularExpression packageImage(QStringLiteral("image\\(\"([^\"+]+\\.svg)\"\\)"));
    const QRegularExpression packageFolder(QStringLiteral("^:/(KXPackage|BasicPackage)/"));
    int named = 0;
    for (const QString &root : {QStringLiteral(":/qt/qml"), QStringLiteral(":/qml"),
             QStringLiteral(":/KXPackage/qml"), QStringLiteral(":/BasicPackage/qml")}) {
        QDirIterator files(
            root, {QStringLiteral("*.qml")}, QDir::Files, QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString file = files.next();
            QFile source(file);
            QVERIFY(source.open(QIODevice::ReadOnly));
            const QString text = QString::fromUtf8(source.readAll());
            const QRegularExpressionMatch package = packageFolder.match(file);
            for (const QRegularExpressionMatch &match : full.globalMatch(text)) {
                QString url = match.captured(1);
                // A package's "qrc:/images/packages/" lies in its own resource folder.
                if (package.hasMatch() && url.startsWith(QLatin1String("qrc:/images/packages/")))
                    url.replace(0, 5, u"qrc:/" + package.captured(1) + u'/');
                QTest::addRow("%s %s", qPrintable(file), qPrintable(match.captured(1)))
                    << file << QUrl(url);
                ++named;
            }
            for (const QRegularExpressionMatch &match : packageImage.globalMatch(text)) {
                if (!package.hasMatch())
                    continue;
                const QString url
                    = u"qrc:/" + package.captured(1) + u"/images/packages/" + match.captured(1);
                QTest::addRow("%s %s", qPrintable(file), qPrintable(match.captured(1)))
                    << file << QUrl(url);
                ++named;
            }
        }
    }
    QVERIFY(named > 20);
}

void TestQmlImages::namedImages()
{
    QFETCH(QString, file);
    QFETCH(QUrl, url);
    // Windows' tray icon is only shown where it exists.
    if (url.path().endsWith(QLatin1String(".ico")) && !QFile::exists(imagePath(url)))
        QSKIP("the Windows tray icon is not part of this build");
    checkImages(QFileInfo(file).completeBaseName(), {url});
}

void TestQmlImages::widgetImages_data()
{
    QTest::addColumn<QString>("file");
    int found = 0;
    for (const QString &root : {QStringLiteral(":/KXPackage/qml/KXPackage"),
             QStringLiteral(":/BasicPackage/qml/BasicPackage")}) {
        QDirIterator files(root + u"/Widgets", {QStringLiteral("*.qml")}, QDir::Files);
        while (files.hasNext()) {
            const QString file = files.next();
            QTest::newRow(qPrintable(file)) << file;
            ++found;
        }
    }
    QTest::newRow("monitor list") << QStringLiteral(
        ":/qml/Lumivane/Widgets/LvMonitorListWidget.qml");
    QVERIFY(found > 30);
}

void TestQmlImages::widgetImages()
{
    QFETCH(QString, file);
    LvMonitorModel *monitor = QmlHost::monitor(QStringLiteral("KX53N"));
    QVERIFY(monitor);
    std::unique_ptr<QObject> widget(m_qml.make(
        QUrl(u"qrc" + file), {{QStringLiteral("monitor"), QVariant::fromValue(monitor)}}));
    QVERIFY(widget);
    QSet<QUrl> urls;
    QSet<const QObject *> seen;
    collectImages(widget.get(), urls, seen);
    std::unique_ptr<QQuickItem> page(m_qml.openPage(widget.get(), 400));
    if (page)
        collectImages(page.get(), urls, seen);
    collectSliderImages(widget.get(), urls);
    if (page)
        collectSliderImages(page.get(), urls);
    // Widgets drawn only by text and controls have no image of their own.
    if (urls.isEmpty())
        QSKIP("no image");
    checkFeatureImages(QFileInfo(file).completeBaseName(), urls);
}

void TestQmlImages::controlImages_data()
{
    QTest::addColumn<QByteArray>("qml");
    const QByteArray check = "LvCheckBox { text: \"a\"; ";
    QTest::newRow("check box") << check + "}";
    QTest::newRow("check box checked") << check + "checked: true }";
    QTest::newRow("check box partly")
        << check + "tristate: true; checkState: Qt.PartiallyChecked }";
    QTest::newRow("check box disabled") << check + "enabled: false }";
    QTest::newRow("check box disabled checked") << check + "enabled: false; checked: true }";
    QTest::newRow("check box disabled partly")
        << check + "enabled: false; tristate: true; checkState: Qt.PartiallyChecked }";
    const QByteArray radio = "LvRadioDelegate { text: \"a\"; ";
    QTest::newRow("radio") << radio + "}";
    QTest::newRow("radio checked") << radio + "checked: true }";
    QTest::newRow("radio disabled") << radio + "enabled: false }";
    QTest::newRow("radio disabled checked") << radio + "enabled: false; checked: true }";
    QTest::newRow("tick radio checked")
        << radio + "style: LvRadioDelegate.RadioStyleTick; checked: true }";
    QTest::newRow("tick radio disabled checked")
        << radio + "style: LvRadioDelegate.RadioStyleTick; checked: true; enabled: false }";
    QTest::newRow("switch") << QByteArray("LvSwitch {}");
    QTest::newRow("switch on") << QByteArray("LvSwitch { checked: true }");
    QTest::newRow("switch disabled") << QByteArray("LvSwitch { enabled: false }");
    QTest::newRow("switch disabled on") << QByteArray("LvSwitch { checked: true; enabled: false }");
    QTest::newRow("combo box") << QByteArray("LvComboBox { model: [\"a\", \"b\"] }");
    QTest::newRow("time button") << QByteArray("LvTimeButton {}");
    QTest::newRow("title bar") << QByteArray("LvTitleBar { width: 300 }");
}

void TestQmlImages::controlImages()
{
    QFETCH(QByteArray, qml);
    std::unique_ptr<QObject> control(m_qml.make("import QtQuick\nimport Lumivane.Controls\n" + qml,
        QUrl(QStringLiteral("qrc:/qmlimages/Control.qml")), {}));
    QVERIFY(control);
    QSet<QUrl> urls;
    QSet<const QObject *> seen;
    collectImages(control.get(), urls, seen);
    checkImages(QString::fromLatin1(QTest::currentDataTag()), urls);
}

void TestQmlImages::featuresDrawnApart()
{
    QVERIFY(m_features.size() > 20);
    QStringList shared;
    for (auto owner = m_features.cbegin(); owner != m_features.cend(); ++owner) {
        for (auto other = std::next(owner); other != m_features.cend(); ++other) {
            for (auto image = owner->cbegin(); image != owner->cend(); ++image) {
                for (auto theirs = other->cbegin(); theirs != other->cend(); ++theirs) {
                    // One picture serves several widgets on purpose (the brightness icons), in
                    // the colours of its states.
                    if (family(image.key()) == family(theirs.key()))
                        continue;
                    if (sameDrawing(image.value(), theirs.value()))
                        shared << QStringLiteral("%1 (%2) and %3 (%4)")
                                      .arg(owner.key(), image.key(), other.key(), theirs.key());
                }
            }
        }
    }
    QVERIFY2(shared.isEmpty(), qPrintable(shared.join(u'\n')));
}

QTEST_MAIN(TestQmlImages)
#include "tst_qmlimages.moc"
