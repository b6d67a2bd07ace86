#pragma once

#include "lvdatacollection.h"
#include "lvmodelmoduleinterface.h"
#include "lvmodulevalue.h"

#include <QList>
#include <QSize>
#include <QString>

/*
 * The screen resolutions a user may pick for one monitor, the one in use and whether the screen
 * stands upright; the resolution is switched through the desktop. A computer's built-in panel
 * takes its list from the package's "Resolutions.xml" by the computer's model identifier, else
 * the desktop's list serves; a DDC/CI monitor keeps at most ten sizes of its largest size's
 * shape. Switched once, at construction, by the environment's "using.resolution"; the schema
 * extension's "Resolution" category may switch it off.
 *
 * A desktop that cannot tell the size (Linux) gives an invalid one: that is no reading, so the
 * kept size and its setting stay.
 *
 * Threads: the switch and the list are set during set-up and only read after. The sync runs on
 * the main thread (the first one is handed there from the monitor's queue), because the pivot
 * comes from the screen objects; QML writes and loadSettings run there too. applyValues reads the
 * size on the monitor's queue; the size and the upright flag are LvModuleValue members.
 */
class LvResolution : public LvModelModuleInterface
{
    Q_OBJECT
    Q_PROPERTY(bool resolutionEnable READ resolutionEnable CONSTANT)
    Q_PROPERTY(QList<QSize> resolutionList READ resolutionList CONSTANT)
    Q_PROPERTY(QSize currentResolution READ currentResolution WRITE setCurrentResolution NOTIFY
            currentResolutionChanged)
    Q_PROPERTY(bool isVertical READ isVertical NOTIFY isVerticalChanged)

public:
    explicit LvResolution(LvMonitorModel *model);
    ~LvResolution() override;

    // Builds the list and follows screen-geometry changes.
    void readSchemaExt(const QByteArray &ext) override;
    void syncAtBeginning() override;
    // Null: the periodic monitor sync has nothing to read here.
    LvSyncTasks *syncPeriodically() override;
    void loadSettings() override;
    // Monitor's queue: pushes the kept size to the desktop.
    void applyValues() override;

    bool resolutionEnable() const { return m_resolutionEnable; }
    QList<QSize> resolutionList() const { return m_resolutionList; }
    QSize currentResolution() const { return m_currentResolution.value(); }
    bool isVertical() const { return m_isVertical.value(); }

    // Main thread: switches the desktop at once, whatever the switch says; the upright flag
    // stays.
    void setCurrentResolution(const QSize &size);
    // Main thread: reads size and pivot from the desktop.
    void syncResolution();
    // The row of ":/<package>/schema/Resolutions.xml" for this computer's model identifier;
    // empty without the file or the row.
    QList<QSize> builtInResolutionsFromSchema() const;

    // "1920x1080".
    static QString toString(const QSize &size);
    // "W x H" split at the lower-case x: two parts read base 10 (a bad part reads 0), anything
    // else -1 x -1.
    static QSize fromString(const QString &text);

Q_SIGNALS:
    void currentResolutionChanged();
    void isVerticalChanged();

private:
    Q_DISABLE_COPY_MOVE(LvResolution)

    void syncResolution(LvDataCollection::TriggerSource source);
    LvDataCollection::TriggerSource syncSource() const;
    // The monitor's refresh rate rounded, halves away from zero.
    int refreshRate() const;

    bool m_resolutionEnable;
    QList<QSize> m_resolutionList;
    LvModuleValue<QSize> m_currentResolution{QSize(-1, -1)};
    LvModuleValue<bool> m_isVertical{false};
};
