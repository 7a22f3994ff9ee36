/*
 * Empty construction and destruction; each concrete cause supplies addToPinBoard.
 */
#include "Rpc/CRpcExceptionRootCause.h"

CRpcExceptionRootCause::CRpcExceptionRootCause() = default;

CRpcExceptionRootCause::~CRpcExceptionRootCause() = default;
