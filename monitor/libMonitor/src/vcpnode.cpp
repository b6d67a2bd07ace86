/*
 * Keeps the values given to the constructor and hands them back unchanged, with the display name
 * the same as the name.
 */
#include "vcpnode.h"

class VCPNodePrivate
{
public:
    int code = 0;
    int shCode = 0;
    QString type;
    QString name;
    QString category;
};

VCPNode::VCPNode(QObject *parent, int code, int shCode, const QString &type, const QString &name,
    const QString &category)
    : QObject(parent), d(std::make_unique<VCPNodePrivate>())
{
    d->code = code;
    d->shCode = shCode;
    d->type = type;
    d->name = name;
    d->category = category;
}

VCPNode::~VCPNode() = default;

QString VCPNode::name() const
{
    return d->name;
}

QString VCPNode::displayName() const
{
    return d->name;
}

QString VCPNode::type() const
{
    return d->type;
}

QString VCPNode::category() const
{
    return d->category;
}

int VCPNode::code() const
{
    return d->code;
}

int VCPNode::SHCode() const
{
    return d->shCode;
}

// The base ignores the row's attributes; a subclass that needs more of them overrides this.
void VCPNode::loadExtraValues(const QXmlStreamAttributes &attributes)
{
    Q_UNUSED(attributes);
}

// The match is exact and case-sensitive: "On" or an empty text gives FunctionUnset, which keeps a
// missing switch apart from one that is "off".
VCPNode::FunctionEnable VCPNode::strToFunctionEnable(const QString &text)
{
    if (text == QLatin1String("on"))
        return FunctionOn;
    if (text == QLatin1String("off"))
        return FunctionOff;
    return FunctionUnset;
}
