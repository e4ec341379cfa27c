#pragma once
// The last close of a finished connection, on a thread of its own. Closing a TCP socket is where
// the kernel sends what was held (a corked answer) and the end of the connection, and over
// loopback also delivers them to the viewer: a good part of an answer's cost, which this keeps
// off the thread that answers the next viewer. The caller hands over a duplicate of the socket
// before its own close, which then only lets go of it.
class CSocketCloser {
public:
    // Takes nFd (a descriptor of its own) and closes it soon; closes it at once when the thread
    // cannot run.
    static void Close(int nFd);
};
