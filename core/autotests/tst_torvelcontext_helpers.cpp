/*
 * Checks the helper calls of the TorvelContext singleton: URL splitting and resolving, file
 * operations, listings, value conversions, colours, durations, generated names, object lookup and
 * QML access. Table-driven tests name the call in an "op" column, and one function per table runs
 * that call for its row and compares the result. The tests share the context pointer and one
 * temporary folder, both checked in initTestCase; the tests that touch real files empty the folder
 * before they fill it. An engine is attached to the context only inside qmlObjects, which detaches
 * it at the end, and one row of the URL table relies on none being set.
 */
#include "torvelcontext.h"
#include "xenvironment.h"
#include "xqml.h"
#include "xs.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointF>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRectF>
#include <QRegularExpression>
#include <QSizeF>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

// QJsonObject keeps its keys sorted, so the compact text does not depend on the order in which the
// map was filled. An expected text must list its keys alphabetically and without spaces; a number
// such as port 8080 stands without quotes.
QString json(const QVariantMap &map)
{
    return QString::fromUtf8(
        QJsonDocument(QJsonObject::fromVariantMap(map)).toJson(QJsonDocument::Compact));
}

} // namespace

// Qt Test runs the private slots in the order of declaration and calls a function once per row of
// the "_data" slot of the same name. A failing check returns from the current function only, so
// later rows and tests still run.
class TestTorvelContextHelpers : public QObject
{
    Q_OBJECT

private:
    // The singleton, fetched in initTestCase and not deleted here. State set on it, such as the
    // engine, lasts from one test to the next.
    TorvelContext *m_context = nullptr;
    // Removed with its content when the test object goes. files() and listings() delete the folder
    // itself in between, but its path stays the same and writeFile() creates it again.
    QTemporaryDir m_dir;

    // "{dir}" in a text stands for the test's temporary folder.
    QString expand(QString text) const
    {
        return text.replace(QLatin1String("{dir}"), m_dir.path());
    }
    QUrl url(const QString &text) const { return QUrl(expand(text)); }

    // Writes the content to a path relative to the temporary folder and returns false if any step
    // fails. The modification time is optional: with the default, invalid date that step is
    // skipped.
    bool writeFile(const QString &name, const QByteArray &content, const QDateTime &modified = {})
    {
        QFile file(m_dir.filePath(name));
        // The missing parent folders must be there before the file can be opened. This makes
        // "sub/deep.txt" possible and also brings back the temporary folder after a test has
        // removed it. A short write counts as a failure.
        if (!QDir().mkpath(QFileInfo(file).absolutePath()) || !file.open(QIODevice::WriteOnly)
            || file.write(content) != content.size())
            return false;
        return !modified.isValid() || file.setFileTime(modified, QFileDevice::FileModificationTime);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The application names are set before the context is first asked for. A check that fails
        // in this function makes Qt Test skip the test functions, so they can use m_context
        // without testing it for null.
        XEnvironment::initialize(
            QStringLiteral("LvTest"), QStringLiteral("LvTest"), QStringLiteral("1.0.0.0"));
        m_context = TorvelContext::instance();
        QVERIFY(m_context);
        QVERIFY(m_dir.isValid());
    }

    // Operations on URLs alone; every result shown as text.
    void urls_data()
    {
        // Text columns let one table serve calls with different signatures. "arg" is a flag
        // ("true" or anything else) for some calls and a relative URL for others; calls that take
        // only a URL ignore it.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expected");

        // clang-format off
        QTest::newRow("path decoded")                    << "urlPath" << "file:///a/b%20c/d.txt" << "" << "/a/b c/d.txt";
        QTest::newRow("parent path of /a/b/c")           << "urlParentPath" << "file:///a/b/c" << "" << "/a/b";
        QTest::newRow("parent path of /a: empty")        << "urlParentPath" << "file:///a" << "" << "";
        // A URL of just "c" has no slash to cut at. The two calls answer differently: the parent
        // path falls back to "/", the parent name is empty.
        QTest::newRow("parent path without a slash: /")  << "urlParentPath" << "c" << "" << "/";
        QTest::newRow("parent name of /a/b/c")           << "urlParentName" << "file:///a/b/c" << "" << "b";
        QTest::newRow("parent name without a slash")     << "urlParentName" << "c" << "" << "";
        QTest::newRow("file name with suffix")           << "urlFileName" << "file:///x/archive.tar.gz" << "true" << "archive.tar.gz";
        // Only the part after the last dot goes, so "archive.tar.gz" keeps ".tar". In the next row
        // the only dot is the leading one, and cutting there would leave an empty name.
        QTest::newRow("file name without last suffix")   << "urlFileName" << "file:///x/archive.tar.gz" << "false" << "archive.tar";
        QTest::newRow("dot file keeps its name")         << "urlFileName" << "file:///home/u/.bashrc" << "false" << ".bashrc";
        // Without a dot the whole name comes back, so a result that is not empty does not prove
        // that the file has a suffix.
        QTest::newRow("suffix of README: the name")      << "urlFileSuffix" << "file:///x/README" << "" << "README";
        QTest::newRow("suffix of a.tar.gz")              << "urlFileSuffix" << "file:///x/a.tar.gz" << "" << "gz";
        QTest::newRow("scheme")                          << "urlScheme" << "qrc:/a/b.qml" << "" << "qrc";
        // The parts come out percent-decoded, the port as a number, and a repeated query key keeps
        // its last value: a=1 and a=2 give "2".
        QTest::newRow("parse: every part")               << "urlParse" << "https://u%20s:p@h.example:8080/p%20q?a=1&a=2&b=x%20y#fr%20x" << ""
                                                         << R"({"fragment":"fr x","host":"h.example","password":"p","path":"/p q","port":8080,"query":{"a":"2","b":"x y"},"scheme":"https","username":"u s"})";
        QTest::newRow("parse: only what is there")       << "urlParse" << "file:///a" << "" << R"({"path":"/a","scheme":"file"})";
        QTest::newRow("local file of a web url: text")   << "urlToLocalFile" << "http://h/x?q=1" << "" << "http://h/x?q=1";
        QTest::newRow("local file")                      << "urlToLocalFile" << "file:///a/b%20c" << "" << "/a/b c";
        // Against a file URL the argument is taken as a file name: "#" and "?" are encoded as %23
        // and %3F instead of starting a fragment or a query. The web URL in the next row follows
        // the usual rules: "../c?q" from /a/b climbs to the root and keeps "q" as its query.
        QTest::newRow("resolved: # and ? stay in path")  << "urlResolved" << "file:///dir/" << "a#b?c" << "file:///dir/a%23b%3Fc";
        QTest::newRow("resolved against the web")        << "urlResolved" << "http://h/a/b" << "../c?q" << "http://h/c?q";
        // The flag tells whether the path is itself a folder. With false the last segment is cut
        // off; with true it stays and gets a closing slash.
        QTest::newRow("folder of a file")                << "urlFolder" << "file:///x/y.txt" << "false" << "file:///x/";
        QTest::newRow("folder of a folder path")         << "urlFolder" << "file:///x/y.txt" << "true" << "file:///x/y.txt/";
        QTest::newRow("folder drops query and fragment") << "urlFolder" << "http://h/a/b?q=1#f" << "false" << "http://h/a/";
        QTest::newRow("folder resolved")                 << "urlFolderResolved" << "file:///x/y" << "z.txt" << "file:///x/y/z.txt";
        // The flag decides about the query only. urls() passes a fixed true as the last argument,
        // which is why the fragment is gone in both rows.
        QTest::newRow("adjusted: both removed")          << "urlAdjusted" << "http://h/p?q=1#f" << "true" << "http://h/p";
        QTest::newRow("adjusted: query kept")            << "urlAdjusted" << "http://h/p?q=1#f" << "false" << "http://h/p?q=1";
        QTest::newRow("volume of a web url: its host")   << "urlVolumeName" << "http://host.example/x" << "" << "host.example";
        // No file needs to be there, since the type comes from the name.
        QTest::newRow("mime type by name")               << "urlMimeType" << "file:///nowhere/a.png" << "" << "image/png";
        // Holds only while the context has no engine. qmlObjects() sets one, so it has to take it
        // away again before it ends.
        QTest::newRow("no engine: no selection")         << "urlSelect" << "file:///x/Main.qml" << "" << "file:///x/Main.qml";
        // clang-format on
    }

    void urls()
    {
        QFETCH(QString, op);
        QFETCH(QString, url);
        QFETCH(QString, arg);
        const QUrl u(url);
        const bool flag = arg == QLatin1String("true");
        // The lambdas capture the fetched locals by reference, which works because they are called
        // before this function returns. The table is built anew for each row, but only the entry
        // named by "op" runs.
        const QHash<QString, std::function<QString()>> ops{
            {QStringLiteral("urlPath"), [&] { return m_context->urlPath(u); }},
            {QStringLiteral("urlParentPath"), [&] { return m_context->urlParentPath(u); }},
            {QStringLiteral("urlParentName"), [&] { return m_context->urlParentName(u); }},
            {QStringLiteral("urlFileName"), [&] { return m_context->urlFileName(u, flag); }},
            {QStringLiteral("urlFileSuffix"), [&] { return m_context->urlFileSuffix(u); }},
            {QStringLiteral("urlScheme"), [&] { return m_context->urlScheme(u); }},
            {QStringLiteral("urlParse"), [&] { return json(m_context->urlParse(u)); }},
            {QStringLiteral("urlToLocalFile"), [&] { return m_context->urlToLocalFile(u); }},
            {QStringLiteral("urlResolved"),
                [&] { return m_context->urlResolved(u, arg).toString(); }},
            {QStringLiteral("urlFolder"), [&] { return m_context->urlFolder(u, flag).toString(); }},
            {QStringLiteral("urlFolderResolved"),
                [&] { return m_context->urlFolderResolved(u, arg).toString(); }},
            {QStringLiteral("urlAdjusted"),
                [&] { return m_context->urlAdjusted(u, flag, true).toString(); }},
            {QStringLiteral("urlVolumeName"), [&] { return m_context->urlVolumeName(u); }},
            {QStringLiteral("urlMimeType"), [&] { return m_context->urlMimeType(u); }},
            {QStringLiteral("urlSelect"), [&] { return m_context->urlSelect(u).toString(); }},
        };
        // value() on an unknown key would give an empty std::function, and calling that throws.
        // This check turns a mistyped "op" into an ordinary test failure.
        QVERIFY(ops.contains(op));
        QTEST(ops.value(op)(), "expected");
    }

    // File operations on real files; "{dir}" is a fresh folder holding "three.txt" (3 bytes)
    // and "utf8.txt".
    void files_data()
    {
        // "other" is the target of a copy or rename. "afterwards" lists the file names expected in
        // the folder, sorted and joined by spaces; left empty, it means the folder is not looked
        // at, not that it should be empty.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("other");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QString>("afterwards");

        // clang-format off
        QTest::newRow("size of a file")                  << "size" << "file://{dir}/three.txt" << "" << "3" << "";
        // A missing local file gives 0, the same as an empty one, while a URL that is no local
        // file or resource gives -1 in the next row.
        QTest::newRow("size of a missing file: 0")       << "size" << "file://{dir}/none" << "" << "0" << "";
        QTest::newRow("size of a web url: -1")           << "size" << "https://example.invalid/x" << "" << "-1" << "";
        // The qrc rows need sample.txt built into the test program as a resource; its content is
        // "sample" and a line break.
        QTest::newRow("a resource exists")               << "exists" << "qrc:/torvelcontext/sample.txt" << "" << "true" << "";
        QTest::newRow("a missing resource")              << "exists" << "qrc:/torvelcontext/none.txt" << "" << "false" << "";
        QTest::newRow("a web url never exists")          << "exists" << "https://example.invalid/x" << "" << "false" << "";
        QTest::newRow("copy to a new name")              << "copy" << "file://{dir}/three.txt" << "file://{dir}/copy.txt" << "true" << "copy.txt three.txt utf8.txt";
        QTest::newRow("copy onto an existing file")      << "copy" << "file://{dir}/three.txt" << "file://{dir}/utf8.txt" << "false" << "three.txt utf8.txt";
        QTest::newRow("copy from a resource")            << "copy" << "qrc:/torvelcontext/sample.txt" << "file://{dir}/s.txt" << "true" << "s.txt three.txt utf8.txt";
        QTest::newRow("copy to a web url")               << "copy" << "file://{dir}/three.txt" << "http://h/x" << "false" << "three.txt utf8.txt";
        QTest::newRow("rename")                          << "rename" << "file://{dir}/three.txt" << "file://{dir}/moved.txt" << "true" << "moved.txt utf8.txt";
        QTest::newRow("delete")                          << "delete" << "file://{dir}/three.txt" << "" << "true" << "utf8.txt";
        QTest::newRow("delete a missing file")           << "delete" << "file://{dir}/none" << "" << "false" << "three.txt utf8.txt";
        QTest::newRow("content as UTF-8")                << "content" << "file://{dir}/utf8.txt" << "" << "grüße" << "";
        // The two ways of having no text stay apart: a missing local file gives an empty string, a
        // web URL a null one. files() turns them into the words "empty" and "null" for the
        // comparison.
        QTest::newRow("content of a missing file: empty") << "content" << "file://{dir}/none" << "" << "empty" << "";
        QTest::newRow("content of a web url: null")      << "content" << "http://h/x" << "" << "null" << "";
        QTest::newRow("content of a resource")           << "content" << "qrc:/torvelcontext/sample.txt" << "" << "sample\n" << "";
        // clang-format on
    }

    void files()
    {
        QFETCH(QString, op);
        QFETCH(QString, url);
        QFETCH(QString, other);
        // Each row starts from the same two files, so a rename or delete in one row cannot change
        // the outcome of the next. This removes the folder too; the first writeFile() makes it
        // again.
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        QVERIFY(writeFile(QStringLiteral("three.txt"), "abc"));
        // The literal is split because a hex escape takes as many hex digits as follow. Joined,
        // "\x9f" and "e" would be read as the single escape \x9fe, which does not fit in a char.
        QVERIFY(writeFile(QStringLiteral("utf8.txt"),
            "gr\xc3\xbc\xc3\x9f"
            "e"));
        // The fetched column "url" hides the member function of that name, hence the explicit
        // this.
        const QUrl u = this->url(url);
        const QUrl o = this->url(other);

        QString result;
        if (op == QLatin1String("size"))
            result = QString::number(m_context->urlFileSize(u));
        else if (op == QLatin1String("exists"))
            result = XS::formatBool(m_context->urlFileExists(u));
        else if (op == QLatin1String("copy"))
            result = XS::formatBool(m_context->urlFileCopy(u, o));
        else if (op == QLatin1String("rename"))
            result = XS::formatBool(m_context->urlFileRename(u, o));
        else if (op == QLatin1String("delete"))
            result = XS::formatBool(m_context->urlFileDelete(u));
        else if (op == QLatin1String("content")) {
            const QString content = m_context->urlFileContent(u);
            // The null test has to come first, because isEmpty() is true for a null string as
            // well.
            result = content.isNull() ? QStringLiteral("null")
                : content.isEmpty()   ? QStringLiteral("empty")
                                      : content;
        }
        QTEST(result, "expected");
        QFETCH(QString, afterwards);
        if (!afterwards.isEmpty()) {
            // Only files are listed, sorted by name, so the expected text must be in that order
            // too. Folders do not show up here.
            QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files, QDir::Name).join(QLatin1Char(' ')),
                afterwards);
        }
    }

    void listings()
    {
        QVERIFY(QDir(m_dir.path()).removeRecursively());
        const QDateTime base = QDateTime::currentDateTime().addDays(-1);
        QVERIFY(writeFile(QStringLiteral("a.txt"), "a", base));
        QVERIFY(writeFile(QStringLiteral("newest.txt"), "n", base.addSecs(60)));
        QVERIFY(writeFile(QStringLiteral("b.log"), "b", base.addSecs(120)));
        QVERIFY(writeFile(QStringLiteral("sub/deep.txt"), "d", base.addSecs(180)));
        const QUrl folder = QUrl::fromLocalFile(m_dir.path());
        // Works on its own copy of the list, cuts each URL down to its file name and sorts. The
        // checks that use it therefore do not depend on the order in which listFiles() returns its
        // entries.
        auto names = [](QStringList urls) {
            for (QString &url : urls)
                url = QUrl(url).fileName();
            urls.sort();
            return urls.join(QLatin1Char(' '));
        };

        // "sub/deep.txt" matches the pattern but must not appear, as the listing does not go into
        // subfolders.
        QCOMPARE(names(m_context->listFiles(folder, {QStringLiteral("*.txt")})),
            QStringLiteral("a.txt newest.txt"));
        QCOMPARE(
            names(m_context->listFiles(folder, {QStringLiteral("*.txt"), QStringLiteral("*.log")})),
            QStringLiteral("a.txt b.log newest.txt"));
        // The dot entries are folders too; QUrl names them by their last segment.
        const QStringList dirs = m_context->listDirs(folder, {QStringLiteral("*")});
        // The three are ".", ".." and "sub". Code that walks a tree with listDirs() has to leave
        // out the first two or it would go round in circles.
        QCOMPARE(dirs.size(), 3);
        QVERIFY(
            dirs.contains(QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("sub"))).toString()));
        // Entries are full file URLs; a bare path would have no scheme and fail isLocalFile().
        // value(0) yields an empty string for an empty list, so that case fails the check instead
        // of reading out of range.
        QVERIFY(
            QUrl(m_context->listFiles(folder, {QStringLiteral("a.txt")}).value(0)).isLocalFile());

        // Neither "b.log" nor "sub/deep.txt" may win: the first does not match the pattern and the
        // second lies in a subfolder. With no match at all the result is an empty URL.
        QCOMPARE(m_context->lastModifiedFile(folder, {QStringLiteral("*.txt")}),
            QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("newest.txt"))));
        QCOMPARE(m_context->lastModifiedFile(folder, {QStringLiteral("*.none")}), QUrl());
        QCOMPARE(m_context->listFiles(QUrl(QStringLiteral("http://h/")), {QStringLiteral("*")}),
            QStringList());

        // Has to be announced before the call that logs it. Qt Test also fails the function if the
        // warning never comes, so this checks the message as well as silencing it.
        QTest::ignoreMessage(QtWarningMsg,
            QRegularExpression(
                QStringLiteral("\\[FAIL\\] list external devices is not supported")));
        QCOMPARE(m_context->listExternalFilesDirs(), QStringList());
    }

    void values_data()
    {
        // Input and expected value are QVariants so that a row fixes the type of the result too,
        // not just its value.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QVariant>("input");
        QTest::addColumn<QVariant>("expected");

        // A QVariant without a type, expected where a conversion has no answer.
        const QVariant invalid;
        auto text = [](const char *t) { return QVariant(QString::fromUtf8(t)); };
        // clang-format off
        QTest::newRow("colour by name")                  << "asColor" << text("red") << QVariant(QColor(Qt::red));
        // Text with eight digits has the alpha first: 80 is 128, then red ff.
        QTest::newRow("colour with alpha")               << "asColor" << text("#80ff0000") << QVariant(QColor(255, 0, 0, 128));
        // Text that names no colour still gives a variant of type QColor, holding an invalid
        // colour. A number, in the next row, gives a variant without a type. Callers have to tell
        // these two apart.
        QTest::newRow("text that is no colour")          << "asColor" << text("nocolour") << QVariant(QColor());
        QTest::newRow("number: no colour")               << "asColor" << QVariant(5) << invalid;
        QTest::newRow("point from text")                 << "asPoint" << text("3,4.5") << QVariant(QPointF(3, 4.5));
        // A part that is no number reads as 0 and a third part is dropped, so "a,4,9" becomes (0,
        // 4). Fewer than two parts give no point at all, as the next row shows.
        QTest::newRow("point from text, extra ignored")  << "asPoint" << text("a,4,9") << QVariant(QPointF(0, 4));
        QTest::newRow("point from one number: invalid")  << "asPoint" << text("3") << invalid;
        QTest::newRow("point value passes")              << "asPoint" << QVariant(QPointF(1, 2)) << QVariant(QPointF(1, 2));
        QTest::newRow("size 3x4x5 gives 3 by 4")         << "asSize" << text("3x4x5") << QVariant(QSizeF(3, 4));
        QTest::newRow("size of 3: invalid")              << "asSize" << text("3") << invalid;
        QTest::newRow("rect from text")                  << "asRect" << text("10,20,30x40") << QVariant(QRectF(10, 20, 30, 40));
        QTest::newRow("rect from junk: invalid")         << "asRect" << text("10,20") << invalid;
        QTest::newRow("rect value passes")               << "asRect" << QVariant(QRectF(1, 2, 3, 4)) << QVariant(QRectF(1, 2, 3, 4));
        QTest::newRow("any value passes")                << "asValue" << QVariant(QVariantList{1, text("a")}) << QVariant(QVariantList{1, text("a")});
        // Upper-case digits, with the alpha left out for an opaque colour and put in front
        // otherwise.
        QTest::newRow("hex of an opaque colour")         << "colorHex" << QVariant(QColor(255, 0, 16)) << text("#FF0010");
        QTest::newRow("hex of a translucent colour")     << "colorHex" << QVariant(QColor(255, 0, 0, 128)) << text("#80FF0000");
        // The factor is the share of the first colour: 0.25 * 255 is 63.75, rounded to 64, which
        // is 40 in hex. In the next row the factor goes into the alpha instead: half of 255 rounds
        // to 128, hex 80.
        QTest::newRow("blend a quarter white on black")  << "blend" << QVariant(0.25) << text("#404040");
        QTest::newRow("blend alpha")                     << "blendAlpha" << QVariant(0.5) << text("#80FF0000");
        // The sign covers the whole duration: one minute and 30 seconds are 90000 ms, then
        // negated. Without a colon the text is read as seconds, so 1.25 gives 1250.
        QTest::newRow("parse -1:30")                     << "parseDuration" << text("-1:30") << QVariant(qint64(-90000));
        QTest::newRow("parse 2:00:00")                   << "parseDuration" << text("2:00:00") << QVariant(qint64(7200000));
        QTest::newRow("parse 1.25")                      << "parseDuration" << text("1.25") << QVariant(qint64(1250));
        // A one-element list stands for the call with default arguments; otherwise the elements
        // are milliseconds, step and the fixed flag.
        QTest::newRow("format with the defaults")        << "formatDuration" << QVariant(QVariantList{65000}) << text("00:01:05");
        QTest::newRow("format not fixed")                << "formatDuration" << QVariant(QVariantList{65000, 1000, false}) << text("1:05");
        // A step of a minute drops the seconds field, so this reads as hours and minutes. -61000
        // becomes minus one minute; rounding down would give "-0:02".
        QTest::newRow("format -61000 by minutes")        << "formatDuration" << QVariant(QVariantList{-61000, 60000, false}) << text("-0:01");
        // Step 0 is accepted and keeps the fraction, written without trailing zeros.
        QTest::newRow("format 1500, step 0")             << "formatDuration" << QVariant(QVariantList{1500, 0, false}) << text("0:01.5");
        // 3725500 ms is 3600000 for the hour, 120000 for two minutes and 5500 for the rest, so the
        // hour appears and the minutes are padded to two digits.
        QTest::newRow("format 1:02:05.5, step 100")      << "formatDuration" << QVariant(QVariantList{3725500, 100, false}) << text("1:02:05.5");
        // clang-format on
    }

    void values()
    {
        QFETCH(QString, op);
        QFETCH(QVariant, input);
        QVariant result;
        if (op == QLatin1String("asColor"))
            result = m_context->asColor(input);
        else if (op == QLatin1String("asPoint"))
            result = m_context->asPoint(input);
        else if (op == QLatin1String("asSize"))
            result = m_context->asSize(input);
        else if (op == QLatin1String("asRect"))
            result = m_context->asRect(input);
        else if (op == QLatin1String("asValue"))
            result = m_context->asValue(input);
        else if (op == QLatin1String("colorHex"))
            result = m_context->colorHex(input.value<QColor>());
        else if (op == QLatin1String("blend"))
            result = m_context->colorHex(
                m_context->colorBlend(Qt::white, Qt::black, input.toDouble()));
        else if (op == QLatin1String("blendAlpha"))
            result = m_context->colorHex(m_context->colorBlend(Qt::red, input.toDouble()));
        else if (op == QLatin1String("parseDuration"))
            result = m_context->parseDuration(input.toString());
        else if (op == QLatin1String("formatDuration")) {
            // Either one element or three: a list of two would run past its end at a.at(2).
            const QVariantList a = input.toList();
            result = a.size() == 1 ? m_context->formatDuration(a.at(0).toLongLong())
                                   : m_context->formatDuration(
                                       a.at(0).toLongLong(), a.at(1).toInt(), a.at(2).toBool());
        }
        QFETCH(QVariant, expected);
        // Compared first because QVariants of different number types can be equal. Without it, a
        // parseDuration() that returned an int would pass for the expected qint64.
        QCOMPARE(result.typeId(), expected.typeId());
        QCOMPARE(result, expected);
    }

    void blackness_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<double>("expected");
        QTest::newRow("black") << QColor(Qt::black) << 1.0;
        QTest::newRow("white") << QColor(Qt::white) << 0.0;
        // Alpha 51 of 255 is 0.2, and black counts only by that share.
        QTest::newRow("half-transparent black") << QColor(0, 0, 0, 51) << 0.2;
        // 102 of 255 is 0.4 light, which leaves 0.6 black.
        QTest::newRow("mid grey") << QColor(102, 102, 102) << 0.6;
    }

    void blackness()
    {
        QFETCH(QColor, color);
        QFETCH(double, expected);
        // The values are floating point, so they are compared with a margin. It is smaller than
        // one step of an 8-bit channel (1/255, about 0.004), so an error of a full step in a grey
        // is still caught.
        QVERIFY2(qAbs(m_context->colorBlackness(color) - expected) < 1e-3,
            qPrintable(QString::number(m_context->colorBlackness(color))));
    }

    void names()
    {
        // The form expected of makeUuid(): upper-case hex digits in groups of 8, 4, 4, 4 and 12,
        // without braces.
        static const QRegularExpression uuid(
            QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
        const QString a = m_context->makeUuid();
        QVERIFY2(uuid.match(a).hasMatch(), qPrintable(a));
        QVERIFY(a != m_context->makeUuid());
        const QString local = m_context->makeUniqueName(false);
        QVERIFY(!local.isEmpty());
        QVERIFY(local != m_context->makeUniqueName(false));
        QVERIFY(m_context->makeUniqueName() != m_context->makeUniqueName());
        QCOMPARE(
            m_context->localeFontName(QStringLiteral("Noto Sans")), QStringLiteral("Noto Sans"));
        // The same question a second time must get the same answer as the first.
        QCOMPARE(
            m_context->localeFontName(QStringLiteral("Noto Sans")), QStringLiteral("Noto Sans"));
    }

    void findObject_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<QString>("found");

        // root { first { t(deep) only }, t(direct) }; found names the object by its path.
        QTest::newRow("deep: the parent itself") << "root" << true << "root";
        QTest::newRow("not deep: never the parent") << "root" << false << "";
        // "first" is created before the direct "t", so a plain depth-first search would come upon
        // root/first/t sooner. The row fixes that the direct children are looked at before any
        // subtree.
        QTest::newRow("deep: direct children before subtrees") << "t" << true << "root/t";
        QTest::newRow("not deep: the direct child") << "t" << false << "root/t";
        QTest::newRow("deep: below a child") << "only" << true << "root/first/only";
        QTest::newRow("not deep: not below a child") << "only" << false << "";
        QTest::newRow("nothing of that name") << "none" << true << "";
    }

    void findObject()
    {
        // The root lives on the stack and deletes its children when it goes. directT has to stay
        // the last one created, or the row about direct children no longer tells the two search
        // orders apart.
        QObject root;
        root.setObjectName(QStringLiteral("root"));
        auto *first = new QObject(&root);
        first->setObjectName(QStringLiteral("first"));
        auto *deepT = new QObject(first);
        deepT->setObjectName(QStringLiteral("t"));
        auto *only = new QObject(first);
        only->setObjectName(QStringLiteral("only"));
        auto *directT = new QObject(&root);
        directT->setObjectName(QStringLiteral("t"));

        QFETCH(QString, name);
        QFETCH(bool, deep);
        QString path;
        // Walks from the found object up to the root and puts each name in front: "only",
        // "first/only", "root/first/only". If nothing was found the loop does not run and the path
        // stays empty, which is what the rows without a match expect.
        for (QObject *o = m_context->findObject(&root, name, deep); o; o = o->parent())
            path.prepend(path.isEmpty() ? o->objectName() : o->objectName() + QLatin1Char('/'));
        QTEST(path, "found");
        QCOMPARE(m_context->findObject(nullptr, name, deep), nullptr);
    }

    // Components of the context's engine and properties by name, through QML's own lookup.
    void qmlObjects()
    {
        // Must come before setEngine(): without an engine there is no component, only null.
        QCOMPARE(m_context->createComponent(QStringLiteral("QtQml/QtObject")), nullptr);
        // Locals are destroyed in reverse order, so the objects made below, and the owner with its
        // component, are gone before the engine they depend on.
        QQmlEngine engine;
        m_context->setEngine(&engine);
        QObject owner;
        QQmlComponent *component
            = m_context->createComponent(QStringLiteral("QtQml/QtObject"), &owner);
        QVERIFY(component);
        QCOMPARE(component->parent(), &owner);
        // The component belongs to its owner, but an object from create() belongs to the caller,
        // hence the unique_ptr.
        std::unique_ptr<QObject> made(component->create());
        QVERIFY2(made, qPrintable(component->errorString()));
        // An unknown type name gives null, not a component in an error state, so callers have to
        // check the pointer.
        QCOMPARE(m_context->createComponent(QStringLiteral("no such name!")), nullptr);

        std::unique_ptr<QObject> object(XQml::createObjectFromQml(
            &engine, QStringLiteral("import QtQml\nQtObject { property int value: 3 }")));
        QVERIFY(object);
        QVERIFY(m_context->hasQmlProperty(object.get(), QStringLiteral("value")));
        QVERIFY(!m_context->hasQmlProperty(object.get(), QStringLiteral("none")));
        QCOMPARE(m_context->qmlProperty(object.get(), QStringLiteral("value")), QVariant(3));
        // The script value is converted to the property's declared type, so reading it back gives
        // an int.
        QVERIFY(m_context->setQmlProperty(object.get(), QStringLiteral("value"), QJSValue(5)));
        QCOMPARE(object->property("value"), QVariant(5));
        // The engine is a local that ends with this function, so the context must let go of it
        // here. This also restores the state without an engine that the urlSelect row expects.
        m_context->setEngine(nullptr);
    }
};

// Supplies main() with an application object and runs the slots. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestTorvelContextHelpers)

#include "tst_torvelcontext_helpers.moc"
