/*
 * Holds one flag for the process and signals only real changes: setting the value it already has
 * returns early and emits nothing.
 */
#include "torvelwebviewhook.h"

XS_DEFINE_SINGLETON(TorvelWebViewHook)

TorvelWebViewHook::TorvelWebViewHook(QObject *parent) : QObject(parent) { }

TorvelWebViewHook::~TorvelWebViewHook() = default;

TorvelWebViewHook *TorvelWebViewHook::instance()
{
    return XS::singleton<TorvelWebViewHook>();
}

void TorvelWebViewHook::setInteractive(bool interactive)
{
    if (m_interactive == interactive)
        return;
    m_interactive = interactive;
    Q_EMIT isInteractiveChanged();
}
