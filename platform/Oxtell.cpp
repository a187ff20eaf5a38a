/*
 * Routes start and stop through the component table, with E_FAIL supplied beside each.
 */
#include "platform/Oxtell.h"

#include "platform/ComponentTable.h"
#include "platform/Result.h"

int32_t OxtellStart() { return CallComponent(&OxtellApi::start, E_FAIL); }
int32_t OxtellStop() { return CallComponent(&OxtellApi::stop, E_FAIL); }
