/*
 * Holds the size rules of a layout and turns them into a frame, a content rectangle and a scale.
 * Setters store a value, emit their signal and then either polish the layout or, for the active
 * flag and the virtual size, call update() on the unit. The layout's placement later calls
 * measure(), which combines this state with the size of the children and the unit's dp() and
 * changes none of it.
 */
#include "xuisize.h"

#include "xuisizeattached.h"
#include "xuisizelayout.h"
#include "xunit.h"

#include <QQuickItem>

namespace {

// Keeps an unset value apart from 0: an explicit width of 0 is used as it is, while an unset one
// falls back to the policy.
struct Optional
{
    qreal value = 0;
    bool set = false;
};

} // namespace

class XUISpecPrivate
{
public:
    XUISpecLayout *layout = nullptr;
    XUnit *unit = nullptr;
    int policy = XUISpec::AlignCenter | XUISpec::FollowContentSize;
    bool active = true;
    qreal virtualWidth = 1920;
    qreal virtualHeight = 1080;
    qreal frameWidth = 1920;
    qreal frameHeight = 1080;
    Optional width, height, minimumWidth, minimumHeight, maximumWidth, maximumHeight;
    qreal margins = 0;
    Optional leftMargin, topMargin, rightMargin, bottomMargin;
};

namespace {

// Stores an optional value; true when it was unset or differed.
bool store(Optional &field, qreal value)
{
    // An unset field counts as changed even when its old value matches, because clear() leaves
    // that value behind.
    if (field.set && qFuzzyCompare(field.value, value))
        return false;
    field.value = value;
    field.set = true;
    return true;
}

bool clear(Optional &field)
{
    if (!field.set)
        return false;
    field.set = false;
    return true;
}

} // namespace

XUISpec::XUISpec(XUISpecLayout *layout) : QObject(layout), d(std::make_unique<XUISpecPrivate>())
{
    d->layout = layout;
    d->unit = new XUnit(this);
}

// d goes before the base class deletes the child unit, so the unit's destructor must not read the
// spec's state.
XUISpec::~XUISpec() = default;

XUISpecLayout *XUISpec::layout() const
{
    return d->layout;
}

XUnit *XUISpec::unit() const
{
    return d->unit;
}

bool XUISpec::isActive() const
{
    return d->active;
}

void XUISpec::setActive(bool active)
{
    if (d->active == active)
        return;
    d->active = active;
    Q_EMIT activeChanged();
    d->unit->update();
}

int XUISpec::policy() const
{
    return d->policy;
}

void XUISpec::setPolicy(int policy)
{
    if (d->policy == policy)
        return;
    d->policy = policy;
    Q_EMIT policyChanged();
    if (d->layout)
        d->layout->polish();
}

qreal XUISpec::virtualWidth() const
{
    return d->virtualWidth;
}

void XUISpec::setVirtualWidth(qreal width)
{
    if (qFuzzyCompare(d->virtualWidth, width))
        return;
    d->virtualWidth = width;
    Q_EMIT virtualWidthChanged();
    d->unit->update();
}

qreal XUISpec::virtualHeight() const
{
    return d->virtualHeight;
}

void XUISpec::setVirtualHeight(qreal height)
{
    if (qFuzzyCompare(d->virtualHeight, height))
        return;
    d->virtualHeight = height;
    Q_EMIT virtualHeightChanged();
    d->unit->update();
}

qreal XUISpec::frameWidth() const
{
    return d->frameWidth;
}

void XUISpec::setFrameWidth(qreal width)
{
    if (qFuzzyCompare(d->frameWidth, width))
        return;
    d->frameWidth = width;
    Q_EMIT frameWidthChanged();
    if (d->layout)
        d->layout->polish();
}

qreal XUISpec::frameHeight() const
{
    return d->frameHeight;
}

void XUISpec::setFrameHeight(qreal height)
{
    if (qFuzzyCompare(d->frameHeight, height))
        return;
    d->frameHeight = height;
    Q_EMIT frameHeightChanged();
    if (d->layout)
        d->layout->polish();
}

// Each use generates the getter, setter and reset of one optional rule. The unset argument is
// pasted into the getter as an expression, so d->margins is read anew at each call and an unset
// side follows later changes of the common margin. A call that changes nothing neither emits nor
// polishes.
#define XUISPEC_OPTIONAL(getter, setter, reset, field, unset)                                      \
    qreal XUISpec::getter() const                                                                  \
    {                                                                                              \
        return d->field.set ? d->field.value : (unset);                                            \
    }                                                                                              \
    void XUISpec::setter(qreal value)                                                              \
    {                                                                                              \
        if (!store(d->field, value))                                                               \
            return;                                                                                \
        Q_EMIT field##Changed();                                                                   \
        if (d->layout)                                                                             \
            d->layout->polish();                                                                   \
    }                                                                                              \
    void XUISpec::reset()                                                                          \
    {                                                                                              \
        if (!clear(d->field))                                                                      \
            return;                                                                                \
        Q_EMIT field##Changed();                                                                   \
        if (d->layout)                                                                             \
            d->layout->polish();                                                                   \
    }

XUISPEC_OPTIONAL(width, setWidth, resetWidth, width, 0)
XUISPEC_OPTIONAL(height, setHeight, resetHeight, height, 0)
XUISPEC_OPTIONAL(minimumWidth, setMinimumWidth, resetMinimumWidth, minimumWidth, -1)
XUISPEC_OPTIONAL(minimumHeight, setMinimumHeight, resetMinimumHeight, minimumHeight, -1)
XUISPEC_OPTIONAL(maximumWidth, setMaximumWidth, resetMaximumWidth, maximumWidth, -1)
XUISPEC_OPTIONAL(maximumHeight, setMaximumHeight, resetMaximumHeight, maximumHeight, -1)
XUISPEC_OPTIONAL(leftMargin, setLeftMargin, resetLeftMargin, leftMargin, d->margins)
XUISPEC_OPTIONAL(topMargin, setTopMargin, resetTopMargin, topMargin, d->margins)
XUISPEC_OPTIONAL(rightMargin, setRightMargin, resetRightMargin, rightMargin, d->margins)
XUISPEC_OPTIONAL(bottomMargin, setBottomMargin, resetBottomMargin, bottomMargin, d->margins)

#undef XUISPEC_OPTIONAL

qreal XUISpec::margins() const
{
    return d->margins;
}

void XUISpec::setMargins(qreal margins)
{
    if (qFuzzyCompare(d->margins, margins))
        return;
    d->margins = margins;
    Q_EMIT marginsChanged();
    // Unset sides read the common margin.
    if (!d->leftMargin.set)
        Q_EMIT leftMarginChanged();
    if (!d->rightMargin.set)
        Q_EMIT rightMarginChanged();
    if (!d->topMargin.set)
        Q_EMIT topMarginChanged();
    if (!d->bottomMargin.set)
        Q_EMIT bottomMarginChanged();
    if (d->layout)
        d->layout->polish();
}

void XUISpec::resetMargins()
{
    setMargins(0);
}

// Chooses a size in virtual units, converts it to pixels, lets the margins absorb any excess and
// then aligns the result. The outputs are written only on success, and each may be null.
bool XUISpec::measure(QRectF *frame, QRectF *content, qreal *scale) const
{
    if (!d->active)
        return false;
    const qreal fw = d->frameWidth;
    const qreal fh = d->frameHeight;
    // dp is virtual units per logical pixel and k its inverse: at dp 2 a margin of 40 units takes
    // 20 pixels.
    const qreal dp = d->unit->dp();
    const qreal k = 1 / dp;

    qreal left = leftMargin() * k;
    qreal top = topMargin() * k;
    qreal right = rightMargin() * k;
    qreal bottom = bottomMargin() * k;
    qreal innerW = fw - left - right;
    qreal innerH = fh - top - bottom;

    const QRectF children = d->layout && d->layout->contentItem()
        ? d->layout->contentItem()->childrenRect()
        : QRectF();
    qreal w;
    // A fixed width wins over the policy. FillWidth is the left and right bits together, so
    // comparing the whole group keeps a plain AlignLeft from filling, and FollowContentWidth
    // overrides filling. At dp 2 an inner width of 960 pixels fills to 1920 units.
    if (d->width.set)
        w = d->width.value;
    else if ((d->policy & (FillWidth | FollowContentWidth)) == FillWidth)
        w = dp * innerW;
    else
        w = children.width();
    qreal h;
    if (d->height.set)
        h = d->height.value;
    else if ((d->policy & (FillHeight | FollowContentHeight)) == FillHeight)
        h = dp * innerH;
    else
        h = children.height();
    // The minimum is applied last and wins a conflict: a width of 400 with maximum 300 and minimum
    // 500 becomes 300, then 500.
    if (d->maximumWidth.set && d->maximumWidth.value <= w)
        w = d->maximumWidth.value;
    if (d->minimumWidth.set)
        w = qMax(d->minimumWidth.value, w);
    if (d->maximumHeight.set && d->maximumHeight.value <= h)
        h = d->maximumHeight.value;
    if (d->minimumHeight.set)
        h = qMax(d->minimumHeight.value, h);

    // Nothing laid out yet: there is no scale to give the content.
    if (!(w > 0) || !(h > 0))
        return false;

    int align = d->policy;
    // FillWidth contains the AlignLeft bit, so without this swap a filled width cut down by a
    // maximum would stick to the left instead of being centred. Only the local copy of the policy
    // changes.
    if ((align & FillWidth) == FillWidth)
        align = (align & ~FillWidth) | AlignHCenter;
    if ((align & FillHeight) == FillHeight)
        align = (align & ~FillHeight) | AlignVCenter;

    const qreal frameW = k * w;
    const qreal frameH = k * h;
    // With FollowMargins the content has to fit between the margins; otherwise they shrink only
    // once it exceeds the whole frame.
    const bool followMargins = d->policy & FollowMargins;
    const qreal refW = followMargins ? innerW : fw;
    const qreal refH = followMargins ? innerH : fh;

    // The margin on the side away from the alignment gives way first; a margin may go negative.
    const auto giveWay = [](qreal overflow, qreal &first, qreal &second, qreal firstShare) {
        // The first margin gives what it has, at least 0 and at most its share; the rest comes off
        // the second, so together they lose exactly the overflow. Left-aligned, an overflow of 30
        // with right 10 and left 5 ends at right 0 and left -15.
        const qreal given = qBound<qreal>(0, first, firstShare);
        first -= given;
        second -= overflow - given;
    };
    const qreal overflowX = frameW - refW;
    if (overflowX > 0) {
        // Centred content asks the right margin for only half: an overflow of 30 turns 40 and 40
        // into 25 and 25.
        if (align & AlignLeft)
            giveWay(overflowX, right, left, overflowX);
        else if (align & AlignRight)
            giveWay(overflowX, left, right, overflowX);
        else
            giveWay(overflowX, right, left, overflowX / 2);
        // Recomputed because the alignment below starts from the changed margins; with
        // FollowMargins it now equals frameW.
        innerW = fw - left - right;
    }
    const qreal overflowY = frameH - refH;
    if (overflowY > 0) {
        if (align & AlignTop)
            giveWay(overflowY, bottom, top, overflowY);
        else if (align & AlignBottom)
            giveWay(overflowY, top, bottom, overflowY);
        else
            giveWay(overflowY, bottom, top, overflowY / 2);
        innerH = fh - top - bottom;
    }
    const qreal x0 = left;
    const qreal y0 = top;

    // Stays 0, without the left margin, when the policy has no horizontal alignment.
    qreal x = 0;
    if (align & AlignLeft)
        x = x0;
    else if (align & AlignRight)
        x = x0 + innerW - frameW;
    else if (align & AlignHCenter)
        x = x0 + innerW / 2 - frameW / 2;
    qreal y = 0;
    if (align & AlignTop)
        y = y0;
    else if (align & AlignBottom)
        y = y0 + innerH - frameH;
    else if (align & AlignVCenter)
        y = y0 + innerH / 2 - frameH / 2;

    if (frame)
        *frame = QRectF(x, y, frameW, frameH);
    // The content keeps its full virtual size around the middle of the frame: 400 units at dp 2
    // give a 200 pixel frame and a content x of -100, which a scale of 0.5 about the centre brings
    // back to the span from 0 to 200.
    if (content)
        *content = QRectF(frameW / 2 - w / 2, frameH / 2 - h / 2, w, h);
    // Both ratios come to k, so the content keeps its proportions.
    if (scale)
        *scale = qMin(frameW / w, frameH / h);
    return true;
}

XUISpecAttached *XUISpec::qmlAttachedProperties(QObject *object)
{
    return new XUISpecAttached(object);
}
