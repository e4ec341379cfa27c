#pragma once
// Who asks for a change over the API, as the remote commands log it: the key's name and the
// address the request came from (an IPv4 address as such, not mapped into IPv6).
#include <QHostAddress>

#include "RemoteCommands.h"
#include "WebApi.h"

inline SRemoteActor WebActor(const SWebCall& call) {
    bool bMapped = false;
    const quint32 nV4 = call.request.peer.toIPv4Address(&bMapped);
    const QHostAddress peer = bMapped ? QHostAddress(nV4) : call.request.peer;
    return {call.strKeyName, peer.toString().toStdString()};
}
