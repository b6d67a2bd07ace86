#pragma once

#include <QObject>
#include <QSharedPointer>

class QClipboard;
class QMimeData;
class XDispatch;

/*
 * A second clipboard beside the desktop's. An extra copy takes the desktop clipboard's next
 * change into the second clipboard and gives the desktop clipboard its previous content back
 * 100 ms later; an extra paste puts the second clipboard's content on the desktop clipboard and
 * restores the previous content about 400 ms later. The platform sends no copy or paste
 * keystrokes here, so an extra copy takes whatever change the user makes next.
 *
 * Every object placed on the desktop clipboard is a fresh deep copy.
 *
 * Threads: main thread. Only the simulated paste keystroke runs on the own queue "LvClipboard",
 * which hands the restore back to the main thread.
 */
class LvClipboard : public QObject
{
    Q_OBJECT

public:
    explicit LvClipboard(QObject *parent = nullptr);
    ~LvClipboard() override;

    void independentCopy();
    // Nothing before a copy completed, nothing while a paste is under way.
    void independentPaste();
    // On each change of the desktop clipboard: taken only while a copy waits.
    void copyData();

Q_SIGNALS:
    void independentCopyChanged();

private:
    Q_DISABLE_COPY_MOVE(LvClipboard)

    void replaceSaved();
    void putOnClipboard(const QMimeData *data);

    QClipboard *m_systemClipboard = nullptr;
    QMimeData *m_secondData = nullptr;
    QMimeData *m_savedData = nullptr;
    bool m_copying = false;
    bool m_pasting = false;
    QSharedPointer<XDispatch> m_dispatch;
};
