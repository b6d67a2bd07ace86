/*
 * Gives the pure transaction interface one shared definition of its virtual destructor.
 */
#include "xtransactionsource.h"

XTransactionSource::~XTransactionSource() = default;
