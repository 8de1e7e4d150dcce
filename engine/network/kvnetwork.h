#pragma once
// The network module: sockets, the in-process network, sessions, and the server and client that
// carry packets over either transport.
#include "network/kvaddress.h"
#include "network/kvfakenetwork.h"
#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "network/kvsession.h"
#include "network/kvsessionentitycollection.h"
#include "network/kvsocket.h"
#include "protocol/kvprotocolcollection.h"
