/*
 * Defines the interface's virtual destructor out of line, in one translation unit.
 */
#include "xarchiveuploaddelegate.h"

XArchiveUploadDelegate::~XArchiveUploadDelegate() = default;
