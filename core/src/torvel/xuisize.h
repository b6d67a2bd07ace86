#pragma once

#include "torvel_export.h"
#include "xunit.h"

#include <QObject>
#include <QRectF>
#include <QtQml/qqml.h>

#include <memory>

class XUISpecAttached;
class XUISpecLayout;
class XUISpecPrivate;

/*
 * The fitting rules of one XUISpecLayout: the virtual canvas (1920 x 1080 units by default), the
 * size policy, optional fixed, minimum and maximum sizes and margins, all in virtual units. The
 * frame size (logical pixels of the area the layout may fill) is written by the unit.
 * Main thread only.
 */
class TORVEL_EXPORT XUISpec : public QObject
{
    Q_OBJECT
    Q_PROPERTY(XUnit *unit READ unit CONSTANT)
    Q_PROPERTY(bool active READ isActive WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(int policy READ policy WRITE setPolicy NOTIFY policyChanged)
    Q_PROPERTY(
        qreal virtualWidth READ virtualWidth WRITE setVirtualWidth NOTIFY virtualWidthChanged)
    Q_PROPERTY(
        qreal virtualHeight READ virtualHeight WRITE setVirtualHeight NOTIFY virtualHeightChanged)
    Q_PROPERTY(qreal width READ width WRITE setWidth RESET resetWidth NOTIFY widthChanged)
    Q_PROPERTY(qreal height READ height WRITE setHeight RESET resetHeight NOTIFY heightChanged)
    Q_PROPERTY(qreal minimumWidth READ minimumWidth WRITE setMinimumWidth RESET resetMinimumWidth
            NOTIFY minimumWidthChanged)
    Q_PROPERTY(qreal minimumHeight READ minimumHeight WRITE setMinimumHeight RESET
            resetMinimumHeight NOTIFY minimumHeightChanged)
    Q_PROPERTY(qreal maximumWidth READ maximumWidth WRITE setMaximumWidth RESET resetMaximumWidth
            NOTIFY maximumWidthChanged)
    Q_PROPERTY(qreal maximumHeight READ maximumHeight WRITE setMaximumHeight RESET
            resetMaximumHeight NOTIFY maximumHeightChanged)
    Q_PROPERTY(qreal margins READ margins WRITE setMargins RESET resetMargins NOTIFY marginsChanged)
    Q_PROPERTY(qreal leftMargin READ leftMargin WRITE setLeftMargin RESET resetLeftMargin NOTIFY
            leftMarginChanged)
    Q_PROPERTY(qreal topMargin READ topMargin WRITE setTopMargin RESET resetTopMargin NOTIFY
            topMarginChanged)
    Q_PROPERTY(qreal rightMargin READ rightMargin WRITE setRightMargin RESET resetRightMargin NOTIFY
            rightMarginChanged)
    Q_PROPERTY(qreal bottomMargin READ bottomMargin WRITE setBottomMargin RESET resetBottomMargin
            NOTIFY bottomMarginChanged)
    QML_ATTACHED(XUISpecAttached)

public:
    enum Policy {
        AlignNone = 0,
        AlignLeft = 1,
        AlignRight = 2,
        FillWidth = 3,
        AlignHCenter = 4,
        AlignTop = 32,
        AlignBottom = 64,
        FillHeight = 96,
        FillSize = 99,
        AlignVCenter = 128,
        AlignCenter = 132,
        FollowParent = 256,
        FollowContentWidth = 512,
        FollowContentHeight = 1024,
        FollowContentSize = 1536,
        FollowMargins = 2048,
        MovableX = 4096,
        MovableY = 8192,
        Movable = 12288,
        ClearInset = 16384,
        ClearPadding = 32768,
        ClearSpace = 49152,
    };
    Q_ENUM(Policy)

    // The bit groups the placing code tests; the vertical one holds the FollowParent bit.
    static constexpr int HorizontalMask = 0x1f;
    static constexpr int VerticalMask = 0x1e0;

    explicit XUISpec(XUISpecLayout *layout);
    ~XUISpec() override;

    XUISpecLayout *layout() const;
    XUnit *unit() const;

    bool isActive() const;
    void setActive(bool active);
    int policy() const;
    void setPolicy(int policy);
    qreal virtualWidth() const;
    void setVirtualWidth(qreal width);
    qreal virtualHeight() const;
    void setVirtualHeight(qreal height);

    // Logical pixels of the area the layout may fill; written by the unit.
    qreal frameWidth() const;
    void setFrameWidth(qreal width);
    qreal frameHeight() const;
    void setFrameHeight(qreal height);

    // 0 when unset.
    qreal width() const;
    void setWidth(qreal width);
    void resetWidth();
    qreal height() const;
    void setHeight(qreal height);
    void resetHeight();
    // -1 when unset.
    qreal minimumWidth() const;
    void setMinimumWidth(qreal width);
    void resetMinimumWidth();
    qreal minimumHeight() const;
    void setMinimumHeight(qreal height);
    void resetMinimumHeight();
    qreal maximumWidth() const;
    void setMaximumWidth(qreal width);
    void resetMaximumWidth();
    qreal maximumHeight() const;
    void setMaximumHeight(qreal height);
    void resetMaximumHeight();

    qreal margins() const;
    void setMargins(qreal margins);
    void resetMargins();
    // margins() when unset.
    qreal leftMargin() const;
    void setLeftMargin(qreal margin);
    void resetLeftMargin();
    qreal topMargin() const;
    void setTopMargin(qreal margin);
    void resetTopMargin();
    qreal rightMargin() const;
    void setRightMargin(qreal margin);
    void resetRightMargin();
    qreal bottomMargin() const;
    void setBottomMargin(qreal margin);
    void resetBottomMargin();

    // Frame (logical pixels), content rectangle (virtual units, centred on the frame) and the
    // content's scale. False while inactive, and while the content has no width or height yet
    // (nothing can be scaled then).
    bool measure(QRectF *frame, QRectF *content, qreal *scale) const;

    static XUISpecAttached *qmlAttachedProperties(QObject *object);

Q_SIGNALS:
    void policyChanged();
    void activeChanged();
    void virtualWidthChanged();
    void virtualHeightChanged();
    void frameWidthChanged();
    void frameHeightChanged();
    void widthChanged();
    void heightChanged();
    void minimumWidthChanged();
    void minimumHeightChanged();
    void maximumWidthChanged();
    void maximumHeightChanged();
    void marginsChanged();
    void leftMarginChanged();
    void topMarginChanged();
    void rightMarginChanged();
    void bottomMarginChanged();

private:
    Q_DISABLE_COPY_MOVE(XUISpec)
    const std::unique_ptr<XUISpecPrivate> d;
};
