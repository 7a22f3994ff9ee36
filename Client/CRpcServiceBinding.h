#pragma once

class CConnectionRpcEndPoint;

// One of the client's service objects together with a new RPC end point on the control
// connection, for a screen that sends its own request: it calls one stub method of the service
// with the end point and then releases the end point (the pending call keeps its own reference).
// The service belongs to the client and lives as long as the client.
template <class TService> struct CRpcServiceBinding {
    TService* service;
    CConnectionRpcEndPoint* endPoint;
};
