#pragma once
// Serves vantrel-simctl: one command line per connection on a Unix socket, answered with one
// reply, from its own thread. Only peers of the same user are served.
#include <functional>
#include <string>
#include <sys/types.h>
#include <thread>

#include "Result.h"

class CSimControlServer {
public:
    using Handler = std::function<std::string(const std::string& strCommand)>;

    CSimControlServer() = default;
    ~CSimControlServer() { Stop(); }
    CSimControlServer(const CSimControlServer&) = delete;
    CSimControlServer& operator=(const CSimControlServer&) = delete;

    // A socket file left by a machine that is gone is replaced; a live one, or anything that
    // is not a socket, is left alone and the start fails.
    Status Start(const std::string& strSocketPath, Handler handler);
    void Stop(); // ends the thread, joins it and removes the socket file if it is still ours
    bool IsRunning() const { return m_thread.joinable(); }

private:
    void Run();
    void Serve(int nClient);

    Handler m_handler;
    std::string m_strPath;
    int m_nListen = -1;
    int m_nWakeRead = -1;
    int m_nWakeWrite = -1;
    dev_t m_nDev = 0;
    ino_t m_nIno = 0;
    std::thread m_thread;
};
