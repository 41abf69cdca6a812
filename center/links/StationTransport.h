#pragma once
// What the layers above need of the station sockets, so they can run against a fake.
// Threading: called on the user-interface thread; implementations hand the work to their
// own thread.
#include <QByteArray>
#include <QString>

class StationTransport
{
public:
    virtual ~StationTransport() = default;
    // Writes one frame; returns the number of bytes accepted, or -1 (messages: see the server).
    virtual int SendToSocket(int socketIndex, int length, const QByteArray &bytes) = 0;
    // True when an element with this index exists (it may be closed).
    virtual bool socketExists(int socketIndex) const = 0;
    // Peer address of the connection on this element ("" when none).
    virtual QString peerAddress(int socketIndex) const = 0;
};
