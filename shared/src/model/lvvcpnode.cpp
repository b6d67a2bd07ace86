#include "lvvcpnode.h"

class LvVCPNodePrivate
{
public:
    QString name;
};

LvVCPNode::LvVCPNode(const QString &name, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<LvVCPNodePrivate>())
{
    d->name = name;
}

LvVCPNode::~LvVCPNode() = default;

QString LvVCPNode::name() const
{
    return d->name;
}
