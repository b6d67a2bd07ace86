/*
 * Gives every transport its shared defaults and leaves the transfer itself to subclasses.
 */
#include "xfiledownloadprotocol.h"

XFileDownloadProtocol::XFileDownloadProtocol(QObject *parent) : QObject(parent) { }

XFileDownloadProtocol::~XFileDownloadProtocol() = default;

bool XFileDownloadProtocol::requiresNetwork() const
{
    return true;
}
