/*
 * Holds two owned deep copies, the second clipboard's content and the desktop content to put back.
 * A copy sets a flag that the next dataChanged uses up; a paste changes the desktop content twice,
 * before and after the keystroke. The delayed steps are named tasks, posted from one public call
 * or from the step before.
 */
#include "lvclipboard.h"

#include "lvkvmclipboard.h"
#include "lvplatform.h"
#include "xdispatch.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace {

const QString keyEventTask = QStringLiteral("handleKeyEventChanged");
constexpr qint64 keystrokeDelayMs = 100;
constexpr qint64 recoverDelayMs = 100;
constexpr qint64 pasteDelayMs = 300;

QMimeData *deepCopy(const QMimeData *data)
{
    // A null source gives an empty object instead of null.
    return data ? LvKvmClipboard::copyMimeData(data) : new QMimeData;
}

} // namespace

LvClipboard::LvClipboard(QObject *parent)
    : QObject(parent)
    , m_systemClipboard(QGuiApplication::clipboard())
    , m_dispatch(new XDispatch(QStringLiteral("LvClipboard")))
{
    connect(m_systemClipboard, &QClipboard::dataChanged, this, [this] { copyData(); });
    connect(this, &LvClipboard::independentCopyChanged, this, [this] {
        XDispatch::main()->postUniqueLater(this, QStringLiteral("recoverClipboard"), recoverDelayMs,
            [this] { putOnClipboard(m_savedData); });
    });
}

LvClipboard::~LvClipboard()
{
    delete m_secondData;
    delete m_savedData;
}

void LvClipboard::replaceSaved()
{
    delete m_savedData;
    m_savedData = deepCopy(m_systemClipboard->mimeData(QClipboard::Clipboard));
}

void LvClipboard::putOnClipboard(const QMimeData *data)
{
    // The clipboard owns what it is given: the kept object stays ours.
    m_systemClipboard->setMimeData(deepCopy(data), QClipboard::Clipboard);
}

void LvClipboard::independentCopy()
{
    // Saved before the copy is armed, because the awaited change replaces this content.
    replaceSaved();
    m_copying = true;
    XDispatch::main()->postUniqueLater(
        this, keyEventTask, keystrokeDelayMs, [] { LvPlatform::simulateCopy(); });
}

void LvClipboard::copyData()
{
    if (!m_copying)
        return;
    // Cleared first: putting the old content back raises dataChanged again, and that change must
    // not be captured.
    m_copying = false;
    delete m_secondData;
    m_secondData = deepCopy(m_systemClipboard->mimeData(QClipboard::Clipboard));
    Q_EMIT independentCopyChanged();
}

void LvClipboard::independentPaste()
{
    if (!m_secondData || m_pasting)
        return;
    m_pasting = true;
    replaceSaved();
    putOnClipboard(m_secondData);
    m_dispatch->postUniqueLater(this, keyEventTask, keystrokeDelayMs, [this] {
        LvPlatform::simulatePaste();
        XDispatch::main()->postUniqueLater(
            this, QStringLiteral("pasteChanged"), pasteDelayMs, [this] {
                putOnClipboard(m_savedData);
                // Cleared only after the restore; an earlier second paste would save the pasted
                // content as the previous one.
                m_pasting = false;
            });
    });
}
