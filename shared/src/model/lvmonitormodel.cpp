#include "lvmonitormodel.h"

class LvMonitorModelPrivate
{
public:
    QString modelName;
    bool builtIn = false;
};

LvMonitorModel::LvMonitorModel(const QString &modelName, bool builtIn, QObject *parent)
    : QObject(parent)
    , d(std::make_unique<LvMonitorModelPrivate>())
{
    d->modelName = modelName;
    d->builtIn = builtIn;
}

LvMonitorModel::~LvMonitorModel() = default;

QString LvMonitorModel::modelName() const
{
    return d->modelName;
}

bool LvMonitorModel::isModelBuiltIn() const
{
    return d->builtIn;
}
