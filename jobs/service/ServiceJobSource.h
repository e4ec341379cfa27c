#pragma once
// IServiceJobSource: a source of jobs besides the job port (a hot folder, an upload) that feeds
// the print service's one intake from a thread of its own. The service owns it, starts it once
// it has started and stops it as it shuts down, before the receiver and the intake; every call
// comes on the service's owner thread.
class IServiceJobSource {
public:
    virtual ~IServiceJobSource() = default;

    // The intake is there and the recent jobs are back in the queue.
    virtual void StartTaking() = 0;
    // Takes no more, and a job of its still arriving is given up; returns at once. Called before
    // the service closes its gate, so the intake already knows it is stopping when a call to the
    // owner thread starts to fail.
    virtual void StopTaking() = 0;
    // Ends its thread. The gate is closed by then, so a call its intake makes to the owner thread
    // returns at once instead of waiting.
    virtual void WaitStopped() = 0;
    // The queue asked to give a job up: a wait of the source's job (a flow-control pause, a
    // receive) ends early so the intake can look, as the receiver's NotifyGiveUp does.
    virtual void NotifyGiveUp() {}
};
