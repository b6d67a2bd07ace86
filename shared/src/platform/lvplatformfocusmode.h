#pragma once

#include "lvshared_export.h"
#include "xs.h"

#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class FocusModeInfo;
class LvPlatformFocusModePrivate;

/*
 * The operating system's focus (do-not-disturb) modes. The Linux desktops offer none to the
 * application: every query answers off or empty, and configChanged() never comes.
 */
class LVSHARED_EXPORT LvPlatformFocusMode : public QObject
{
    Q_OBJECT

public:
    explicit LvPlatformFocusMode(QObject *parent = nullptr);
    ~LvPlatformFocusMode() override;

    // The process-wide instance, made on first call; any thread, while the application exists.
    static LvPlatformFocusMode *instance();

    bool isFocusModeOn();
    QString focusModeName(const QString &id);
    QString currentFocusModeId();
    // The modes the system offers; the caller does not own them.
    QList<FocusModeInfo *> focusModeList();
    // Whether the user has to grant access before the modes can be read.
    bool grantRequired() const;

Q_SIGNALS:
    // The system's focus-mode configuration changed.
    void configChanged();

private:
    Q_DISABLE_COPY_MOVE(LvPlatformFocusMode)
    std::unique_ptr<LvPlatformFocusModePrivate> const d; // null on Linux
};

XS_DECLARE_SINGLETON(LvPlatformFocusMode)
