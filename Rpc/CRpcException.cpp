/*
 * Hands the description to the base exception; nothing else is stored.
 */
#include "Rpc/CRpcException.h"

CRpcException::CRpcException(const std::string& description) : QX_Common::CException(description) {}
